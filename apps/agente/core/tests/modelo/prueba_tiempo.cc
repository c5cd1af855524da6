/*
 * Tests the conversion between Instante and UTC text. serializar_fecha always writes 24 characters
 * with milliseconds, flooring toward the earlier instant, and serializar_fecha_segundos drops the
 * fraction. leer_fecha accepts RFC 3339 variants, moves any offset to UTC and returns one of four
 * fixed error messages on bad input. The last test checks that whatever is written, down to the
 * 64-bit nanosecond limits, reads back to the same instant.
 */
#include "modelo/tiempo.h"

#include <gtest/gtest.h>

#include <limits>

namespace agente {
namespace {

using namespace std::chrono;

// Builds an instant at midnight UTC of a day plus an offset. For example, en(2024y / 5 / 6, 7h +
// 8min) is 2024-05-06T07:08:00Z.
Instante en(sys_days dia, nanoseconds desde_medianoche = nanoseconds{0}) {
  return Instante{dia} + desde_medianoche;
}

// Negative instants floor rather than truncate toward zero: one nanosecond before the epoch writes
// as 1969-12-31T23:59:59.999Z. One nanosecond after midnight stays .000.
TEST(SerializarFecha, EscribeMilisegundosTruncadosYZ) {
  const std::pair<Instante, std::string> casos[] = {
      {Instante{}, "1970-01-01T00:00:00.000Z"},
      {en(2024y / 5 / 6, 7h + 8min + 9s + 123ms), "2024-05-06T07:08:09.123Z"},
      // 999.9 ms into a second: cut to 999, never rounded up.
      {en(2024y / 12 / 31, 23h + 59min + 59s + 999'900us), "2024-12-31T23:59:59.999Z"},
      {en(2024y / 2 / 29, 1ns), "2024-02-29T00:00:00.000Z"},
      {Instante{} - 1ns, "1969-12-31T23:59:59.999Z"},
      {en(1900y / 3 / 1, 12h), "1900-03-01T12:00:00.000Z"},
  };
  for (const auto& [t, texto] : casos) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(serializar_fecha(t), texto);
    // YYYY-MM-DDTHH:MM:SS.mmmZ is 4+1+2+1+2+1+2+1+2+1+2+1+3+1 = 24 characters for every four-digit
    // year.
    EXPECT_EQ(serializar_fecha(t).size(), 24u);
  }
}

TEST(SerializarFecha, LaFormaEnSegundosDejaFueraLaFraccion) {
  // 999 ms is dropped, not rounded up to 07:08:10.
  EXPECT_EQ(serializar_fecha_segundos(en(2024y / 5 / 6, 7h + 8min + 9s + 999ms)), "2024-05-06T07:08:09Z");
  EXPECT_EQ(serializar_fecha_segundos(Instante{}), "1970-01-01T00:00:00Z");
}

TEST(LeerFecha, AceptaRfc3339CompletoYLoPasaAUtc) {
  // The offset is subtracted to reach UTC. 07:08:09+02:00 gives 05:08:09, and 00:30+23:59 falls
  // back to 00:31 of the previous day. Fraction digits past the ninth are cut, not rounded.
  const std::pair<std::string, Instante> casos[] = {
      {"2024-05-06T07:08:09.123Z", en(2024y / 5 / 6, 7h + 8min + 9s + 123ms)},
      {"2024-05-06t07:08:09z", en(2024y / 5 / 6, 7h + 8min + 9s)},
      {"2024-05-06 07:08:09Z", en(2024y / 5 / 6, 7h + 8min + 9s)},
      {"2024-05-06T07:08:09+02:00", en(2024y / 5 / 6, 5h + 8min + 9s)},
      {"2024-05-06T07:08:09-03:30", en(2024y / 5 / 6, 10h + 38min + 9s)},
      {"2024-05-06T07:08:09\xe2\x88\x92"
       "02:00",
       en(2024y / 5 / 6, 9h + 8min + 9s)},
      {"2024-05-06T00:30:00+23:59", en(2024y / 5 / 5, 31min)},
      {"2024-05-06T07:08:09.5Z", en(2024y / 5 / 6, 7h + 8min + 9s + 500ms)},
      {"2024-05-06T07:08:09.123456789Z", en(2024y / 5 / 6, 7h + 8min + 9s + 123456789ns)},
      {"2024-05-06T07:08:09.1234567891234Z", en(2024y / 5 / 6, 7h + 8min + 9s + 123456789ns)},
      {"2024-02-29T00:00:00Z", en(2024y / 2 / 29)},
      // A leap second counts as the first second of the next minute.
      {"2016-12-31T23:59:60Z", en(2017y / 1 / 1)},
  };
  for (const auto& [texto, t] : casos) {
    SCOPED_TRACE(texto);
    auto r = leer_fecha(texto);
    // ASSERT ends the whole test on the first failing case and prints the parser's message.
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, t);
  }
}

// Errors fall into four categories: input ends early, a character is unexpected, text follows a
// complete date, or a field is out of range. Second 61 is out of range while 60 is accepted.
// 2262-04-11T23:47:16.854775808Z is one nanosecond past the largest value a signed 64-bit count
// can hold.
TEST(LeerFecha, RechazaLoQueNoEsUnaFechaCompleta) {
  const std::string kInvalido = "input contains invalid characters";
  const std::string kCorto = "premature end of input";
  const std::string kLargo = "trailing input";
  const std::string kRango = "input is out of range";
  const std::pair<std::string, std::string> casos[] = {
      {"", kCorto},
      {"2024-05-06T07:08:09", kCorto},
      {"2024-05-06T07:08:09+02", kCorto},
      {"2024-05-06T07:08:09+02:0", kCorto},
      {"2024-05-06T07:08:09.", kCorto},
      {"2024-05-06", kCorto},
      {"2024-05-06T07:08:09+0200", kInvalido},
      {"2024-05-06T07:08:09 Z", kInvalido},
      {"2024-05-06T07:08:09.Z", kInvalido},
      {"2024-05-06X07:08:09Z", kInvalido},
      {"2024-05-06TT07:08:09Z", kInvalido},
      {"24-05-06T07:08:09Z", kInvalido},
      {"2024-5-06T07:08:09Z", kInvalido},
      {"2024/05/06T07:08:09Z", kInvalido},
      {"2024-05-06T07:08:09Z ", kLargo},
      {"2024-05-06T07:08:09Zx", kLargo},
      {"2024-05-06T07:08:09+02:00:00", kLargo},
      {"2024-13-06T07:08:09Z", kRango},
      {"2024-00-06T07:08:09Z", kRango},
      {"2024-05-32T07:08:09Z", kRango},
      {"2023-02-29T00:00:00Z", kRango},
      {"2024-05-06T24:00:00Z", kRango},
      {"2024-05-06T07:60:00Z", kRango},
      {"2024-05-06T07:08:61Z", kRango},
      {"2024-05-06T07:08:09+24:00", kRango},
      {"2024-05-06T07:08:09+02:60", kRango},
      // Instants keep nanoseconds in 64 bits: about 1677 to 2262.
      {"0001-01-01T00:00:00Z", kRango},
      {"9999-12-31T23:59:59Z", kRango},
      {"2262-04-11T23:47:16.854775808Z", kRango},
      // Before its first whole millisecond: written with milliseconds it would no longer read.
      {"1677-09-21T00:12:43.145224192Z", kRango},
  };
  for (const auto& [texto, mensaje] : casos) {
    SCOPED_TRACE(texto);
    auto r = leer_fecha(texto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), mensaje);
  }
}

// Integer division truncates toward zero. So min / 1'000'000 * 1'000'000 is the earliest whole
// millisecond not below the minimum, and max likewise gives the latest one, and both survive the
// floor on writing.
TEST(LeerFecha, LoEscritoSeReleeAlMismoInstante) {
  const Instante casos[] = {
      Instante{},
      en(2024y / 5 / 6, 7h + 8min + 9s + 123ms),
      Instante{} - 1ms,
      en(1677y / 9 / 22),
      en(2262y / 4 / 11),
      Instante{nanoseconds{std::numeric_limits<std::int64_t>::max() / 1'000'000 * 1'000'000}},
      Instante{nanoseconds{std::numeric_limits<std::int64_t>::min() / 1'000'000 * 1'000'000}},
  };
  for (const auto t : casos) {
    SCOPED_TRACE(serializar_fecha(t));
    auto r = leer_fecha(serializar_fecha(t));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, t);
  }
}

}  // namespace
}  // namespace agente
