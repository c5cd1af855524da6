// The time-zone database compiled into the program, served to cctz from memory.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "datos/zonas.h"

namespace {

namespace cctz = agente::datos::cctz;
using agente::datos::cargar_zona;

// One parameter row: a zone, a UTC instant, and the local time and offset in seconds east of UTC
// expected there.
struct CasoHora {
  const char* zona;
  std::int64_t unix;  // seconds since the epoch, UTC
  const char* local;  // expected local time
  int desfase_seg;    // expected UTC offset
};

// Interprets the civil time as UTC and returns seconds since the epoch; 1970-01-01 00:00:01 gives
// 1.
std::int64_t unix_de(int a, int m, int d, int h, int mi, int s) {
  return cctz::convert(cctz::civil_second(a, m, d, h, mi, s), cctz::utc_time_zone())
      .time_since_epoch()
      .count();
}

// Lets gtest name a failing row by zone and instant instead of dumping its bytes.
void PrintTo(const CasoHora& c, std::ostream* os) { *os << c.zona << " @" << c.unix << " -> " << c.local; }

class Zonas : public ::testing::TestWithParam<CasoHora> {};

TEST_P(Zonas, ConvierteInstantesConocidos) {
  const CasoHora& c = GetParam();
  auto zona = cargar_zona(c.zona);
  ASSERT_TRUE(zona.has_value()) << c.zona;
  // The epoch as a whole-seconds time point plus the row's seconds.
  const auto instante =
      std::chrono::time_point_cast<cctz::seconds>(std::chrono::system_clock::from_time_t(0)) +
      cctz::seconds(c.unix);
  EXPECT_EQ(cctz::format("%Y-%m-%d %H:%M:%S", instante, *zona), c.local);
  // At Santiago's April change, 03:00 UTC shows 23:00 local after 23:59:59, so the hour 23:00
  // repeats and the offset goes from -3 to -4 hours.
  EXPECT_EQ(zona->lookup(instante).offset, c.desfase_seg);
}

// Both sides of each daylight-saving change of 2024.
INSTANTIATE_TEST_SUITE_P(
    CambiosDeHorario, Zonas,
    ::testing::Values(
        CasoHora{"Europe/Madrid", unix_de(2024, 3, 31, 0, 59, 59), "2024-03-31 01:59:59", 3600},
        CasoHora{"Europe/Madrid", unix_de(2024, 3, 31, 1, 0, 0), "2024-03-31 03:00:00", 7200},
        CasoHora{"Europe/Madrid", unix_de(2024, 10, 27, 0, 59, 59), "2024-10-27 02:59:59", 7200},
        CasoHora{"Europe/Madrid", unix_de(2024, 10, 27, 1, 0, 0), "2024-10-27 02:00:00", 3600},
        CasoHora{"America/Santiago", unix_de(2024, 4, 7, 2, 59, 59), "2024-04-06 23:59:59", -3 * 3600},
        CasoHora{"America/Santiago", unix_de(2024, 4, 7, 3, 0, 0), "2024-04-06 23:00:00", -4 * 3600},
        CasoHora{"America/Santiago", unix_de(2024, 9, 8, 3, 59, 59), "2024-09-07 23:59:59", -4 * 3600},
        CasoHora{"America/Santiago", unix_de(2024, 9, 8, 4, 0, 0), "2024-09-08 01:00:00", -3 * 3600},
        // Far future: slim TZif data relies on the POSIX rule at its end.
        CasoHora{"America/New_York", unix_de(2100, 7, 1, 12, 0, 0), "2100-07-01 08:00:00", -4 * 3600}));

TEST(ZonasEmbebidas, NombresDesconocidosNoSeVuelvenUtc) {
  // Names must match exactly, with no case folding or trimmed spaces; paths, aliases such as
  // localtime, fixed-offset forms and the empty name are all refused.
  for (const char* nombre : {"America/Nowhere", "america/santiago", " America/Santiago", "America/Santiago ",
                             "localtime", "", "Fixed/UTC+01:00", "../../etc/passwd"}) {
    EXPECT_FALSE(cargar_zona(nombre).has_value()) << '"' << nombre << '"';
    // existe_zona agrees with cargar_zona on every refused name.
    EXPECT_FALSE(agente::datos::existe_zona(nombre)) << '"' << nombre << '"';
  }
  // Both spellings of UTC are present as real entries.
  EXPECT_TRUE(cargar_zona("UTC").has_value());
  EXPECT_TRUE(cargar_zona("Etc/UTC").has_value());
}

TEST(ZonasEmbebidas, InformaSuVersion) {
  const std::string version(agente::datos::version_zonas());
  // A release name: four digits of the year and a letter, e.g. 2025b.
  ASSERT_EQ(version.size(), 5u) << version;
  EXPECT_TRUE(version.starts_with("20") && version[4] >= 'a' && version[4] <= 'z') << version;
  EXPECT_GT(agente::datos::cantidad_zonas(), 500u);
  // Every loaded zone reports the same release as the whole database.
  EXPECT_EQ(cargar_zona("Europe/Madrid")->version(), version);
}

}  // namespace
