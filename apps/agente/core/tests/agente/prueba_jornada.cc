// Working hours: the lenient cases that answer "inside", the weekday and time-of-day test in
// the zone's local time across daylight-saving changes, and the reading of "HH:MM".
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "agente/jornada.h"
#include "modelo/politica.h"
#include "modelo/tiempo.h"

namespace agente {
namespace {

using namespace std::chrono_literals;

const std::vector<std::uint32_t> kLunesAViernes = {1, 2, 3, 4, 5};
const std::vector<std::uint32_t> kTodaLaSemana = {1, 2, 3, 4, 5, 6, 7};

Instante utc(const char* texto) {
  auto t = leer_fecha(texto);
  EXPECT_TRUE(t.has_value()) << texto;
  return t.value_or(Instante{});
}

Politica con_jornada(std::string zona, std::vector<std::uint32_t> dias, std::string inicio, std::string fin) {
  Politica p = Politica::por_defecto();
  p.jornada = Jornada{std::move(zona), std::move(dias), std::move(inicio), std::move(fin)};
  return p;
}

// --- The local day and time ----------------------------------------------------------------

struct CasoJornada {
  const char* nombre;
  const char* zona;
  std::vector<std::uint32_t> dias;
  const char* inicio;
  const char* fin;
  const char* instante;            // UTC
  std::chrono::nanoseconds extra;  // added to the instant, for fractions finer than the text
  bool esperado;
};

class JornadaHorario : public ::testing::TestWithParam<CasoJornada> {};

TEST_P(JornadaHorario, Responde) {
  const CasoJornada& c = GetParam();
  EXPECT_EQ(en_jornada(con_jornada(c.zona, c.dias, c.inicio, c.fin), utc(c.instante) + c.extra), c.esperado)
      << c.zona << " " << c.instante << " + " << c.extra.count() << "ns";
}

const CasoJornada kCasosHorario[] = {
    // Madrid in summer (UTC+2), Monday 2024-05-06: the interval is closed at the start, open at
    // the end, and the instant keeps its fraction.
    {"MadridInicioDentro", "Europe/Madrid", kLunesAViernes, "08:00", "17:00", "2024-05-06T06:00:00Z", 0ns,
     true},
    {"MadridUnNanoAntesDelInicio", "Europe/Madrid", kLunesAViernes, "08:00", "17:00", "2024-05-06T05:59:59Z",
     999'999'999ns, false},
    {"MadridUltimoMilisegundo", "Europe/Madrid", kLunesAViernes, "08:00", "17:00", "2024-05-06T14:59:59.999Z",
     0ns, true},
    {"MadridFinFuera", "Europe/Madrid", kLunesAViernes, "08:00", "17:00", "2024-05-06T15:00:00Z", 0ns, false},
    {"MadridSabadoFuera", "Europe/Madrid", kLunesAViernes, "08:00", "17:00", "2024-05-11T10:00:00Z", 0ns,
     false},
    // Madrid, spring forward on Sunday 2024-03-31 at 01:00Z (02:00 CET becomes 03:00 CEST).
    {"MadridAntesDelAdelanto", "Europe/Madrid", kTodaLaSemana, "01:00", "03:00", "2024-03-31T00:59:59Z", 0ns,
     true},
    {"MadridTrasElAdelanto", "Europe/Madrid", kTodaLaSemana, "01:00", "03:00", "2024-03-31T01:00:00Z", 0ns,
     false},
    // The Friday before in winter time and the Monday after in summer time, same UTC hour.
    {"MadridViernesInvierno", "Europe/Madrid", kLunesAViernes, "08:00", "17:00", "2024-03-29T15:30:00Z", 0ns,
     true},
    {"MadridLunesVerano", "Europe/Madrid", kLunesAViernes, "08:00", "17:00", "2024-04-01T15:30:00Z", 0ns,
     false},
    // Madrid, fall back on Sunday 2024-10-27 at 01:00Z (03:00 CEST becomes 02:00 CET): 02:00–03:00
    // local is lived twice and 03:00 comes only with winter time.
    {"MadridHoraRepetidaVerano", "Europe/Madrid", kTodaLaSemana, "03:00", "04:00", "2024-10-27T00:59:59Z",
     0ns, false},
    {"MadridHoraRepetidaInvierno", "Europe/Madrid", kTodaLaSemana, "03:00", "04:00", "2024-10-27T01:30:00Z",
     0ns, false},
    {"MadridTrasElAtraso", "Europe/Madrid", kTodaLaSemana, "03:00", "04:00", "2024-10-27T02:00:00Z", 0ns,
     true},
    // Santiago, fall back at 2024-04-07T03:00Z: Saturday 23:59:59 (UTC−3) is followed by
    // Saturday 23:00 (UTC−4), and Sunday begins at 04:00Z.
    {"SantiagoSabadoAntesDelAtraso",
     "America/Santiago",
     {6},
     "23:00",
     "23:30",
     "2024-04-07T02:15:00Z",
     0ns,
     true},
    {"SantiagoSabadoUltimoSegundo",
     "America/Santiago",
     {6},
     "23:00",
     "23:30",
     "2024-04-07T02:59:59Z",
     0ns,
     false},
    {"SantiagoSabadoRepetido", "America/Santiago", {6}, "23:00", "23:30", "2024-04-07T03:15:00Z", 0ns, true},
    {"SantiagoSabadoRepetidoTarde",
     "America/Santiago",
     {6},
     "23:00",
     "23:30",
     "2024-04-07T03:45:00Z",
     0ns,
     false},
    {"SantiagoTodaviaSabado", "America/Santiago", {7}, "00:00", "01:00", "2024-04-07T03:30:00Z", 0ns, false},
    {"SantiagoYaDomingo", "America/Santiago", {7}, "00:00", "01:00", "2024-04-07T04:30:00Z", 0ns, true},
    // Santiago, spring forward at 2024-09-08T04:00Z: Saturday 23:59:59 (UTC−4) is followed by
    // Sunday 01:00 (UTC−3); Sunday 00:xx never happens.
    {"SantiagoAntesDelAdelanto",
     "America/Santiago",
     {7},
     "01:00",
     "02:00",
     "2024-09-08T03:59:59Z",
     0ns,
     false},
    {"SantiagoTrasElAdelanto", "America/Santiago", {7}, "01:00", "02:00", "2024-09-08T04:00:00Z", 0ns, true},
    {"SantiagoMedianocheSaltada",
     "America/Santiago",
     {7},
     "00:00",
     "01:00",
     "2024-09-08T04:00:00Z",
     0ns,
     false},
    // The zone's date, not the UTC date, picks the weekday.
    {"TokioYaLunes", "Asia/Tokyo", kLunesAViernes, "08:00", "17:00", "2024-05-05T23:30:00Z", 0ns, true},
    {"SantiagoTodaviaLunes", "America/Santiago", {1}, "21:00", "23:00", "2024-05-07T02:00:00Z", 0ns, true},
    {"SantiagoNoEsMartes", "America/Santiago", {2}, "21:00", "23:00", "2024-05-07T02:00:00Z", 0ns, false},
    {"UtcComoNombre", "UTC", kLunesAViernes, "08:00", "17:00", "2024-05-06T08:00:00Z", 0ns, true},
    // An empty list of days, and days outside 1–7, never match.
    {"SinDias", "Europe/Madrid", {}, "00:00", "23:59", "2024-05-06T10:00:00Z", 0ns, false},
    {"DiaCeroYOcho", "Europe/Madrid", {0, 8}, "00:00", "23:59", "2024-05-05T10:00:00Z", 0ns, false},
    {"DiaCeroYOchoLunes", "Europe/Madrid", {0, 8}, "00:00", "23:59", "2024-05-06T10:00:00Z", 0ns, false},
    // No wrap past midnight: an empty or inverted interval is never inside.
    {"InicioIgualAFin", "Europe/Madrid", kTodaLaSemana, "09:00", "09:00", "2024-05-06T07:00:00Z", 0ns, false},
    {"NocturnaAntesDeMedianoche", "Europe/Madrid", kTodaLaSemana, "22:00", "06:00", "2024-05-06T21:00:00Z",
     0ns, false},
    {"NocturnaDeMadrugada", "Europe/Madrid", kTodaLaSemana, "22:00", "06:00", "2024-05-06T01:00:00Z", 0ns,
     false},
    // A time that does not read makes a listed day lenient, and changes nothing on other days.
    {"Inicio24DiaListado", "Europe/Madrid", kLunesAViernes, "24:00", "17:00", "2024-05-06T01:00:00Z", 0ns,
     true},
    {"Inicio24OtroDia", "Europe/Madrid", kLunesAViernes, "24:00", "17:00", "2024-05-05T10:00:00Z", 0ns,
     false},
    {"InicioConSegundos", "Europe/Madrid", kLunesAViernes, "08:00:00", "17:00", "2024-05-06T20:00:00Z", 0ns,
     true},
    {"FinConSegundos", "Europe/Madrid", kLunesAViernes, "08:00", "17:00:00", "2024-05-06T20:00:00Z", 0ns,
     true},
    {"FinConSegundosOtroDia", "Europe/Madrid", kLunesAViernes, "08:00", "17:00:00", "2024-05-04T10:00:00Z",
     0ns, false},
    {"InicioConBlancoFinal", "Europe/Madrid", kLunesAViernes, "08:00 ", "17:00", "2024-05-06T03:00:00Z", 0ns,
     true},
    {"InicioConBlancoFinalOtroDia", "Europe/Madrid", kLunesAViernes, "08:00 ", "17:00",
     "2024-05-05T03:00:00Z", 0ns, false},
    // A one-digit hour is the same time.
    {"InicioDeUnDigitoDentro", "Europe/Madrid", kLunesAViernes, "8:00", "17:00", "2024-05-06T06:00:00Z", 0ns,
     true},
    {"InicioDeUnDigitoFuera", "Europe/Madrid", kLunesAViernes, "8:00", "17:00", "2024-05-06T05:59:59Z", 0ns,
     false},
};

INSTANTIATE_TEST_SUITE_P(Casos, JornadaHorario, ::testing::ValuesIn(kCasosHorario),
                         [](const auto& info) { return std::string(info.param.nombre); });

// --- Cases that cannot be evaluated answer true at every instant ----------------------------

// Instants on every weekday and at both ends of the day, in many zones' local time.
std::vector<Instante> instantes_variados() {
  std::vector<Instante> instantes;
  const Instante lunes = utc("2024-05-06T00:00:00Z");
  for (int hora = 0; hora < 7 * 24; hora += 5) instantes.push_back(lunes + std::chrono::hours(hora));
  instantes.push_back(utc("2024-03-31T01:00:00Z"));
  instantes.push_back(utc("2024-10-27T01:30:00Z"));
  return instantes;
}

TEST(JornadaIndulgente, SinJornadaSiempreDentro) {
  Politica p = Politica::por_defecto();
  p.jornada.reset();
  for (Instante t : instantes_variados()) EXPECT_TRUE(en_jornada(p, t));
}

class JornadaZonaDesconocida : public ::testing::TestWithParam<const char*> {};

TEST_P(JornadaZonaDesconocida, SiempreDentro) {
  // Days and hours that would otherwise never be inside.
  for (const auto& politica :
       {con_jornada(GetParam(), {}, "09:00", "09:00"), con_jornada(GetParam(), {0, 8}, "22:00", "06:00")}) {
    for (Instante t : instantes_variados()) EXPECT_TRUE(en_jornada(politica, t)) << GetParam();
  }
}

INSTANTIATE_TEST_SUITE_P(Nombres, JornadaZonaDesconocida,
                         ::testing::Values("europe/madrid", "AMERICA/SANTIAGO", " Europe/Madrid",
                                           "Europe/Madrid ", "Europe/Madrid\n", "Marte/Olimpo", "", "+02:00",
                                           "Local"));

TEST(JornadaIndulgente, ZonaValidaSinDiasNuncaDentro) {
  const Politica p = con_jornada("America/Santiago", {}, "00:00", "23:59");
  for (Instante t : instantes_variados()) EXPECT_FALSE(en_jornada(p, t));
}

// The ends of the instant's range (1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z): the second and its fraction stay right there too.
TEST(JornadaExtremos, LosBordesDelRangoDeInstantes) {
  const Instante minimo = Instante::min();
  const Instante maximo = Instante::max();
  struct Caso {
    Instante t;
    const char* inicio;
    const char* fin;
    bool esperado;
  };
  const Caso casos[] = {
      {minimo, "00:12", "00:13", true},
      {minimo, "00:13", "00:14", false},
      {minimo + 854775807ns, "00:12", "00:13", true},  // 00:12:43.999999999
      {minimo + 854775808ns, "00:12", "00:13", true},  // 00:12:44
      {minimo + 854775808ns + 16s, "00:12", "00:13", false},
      {maximo, "23:47", "23:48", true},
      {maximo, "23:48", "23:59", false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.t.time_since_epoch().count());
    EXPECT_EQ(en_jornada(con_jornada("UTC", kTodaLaSemana, c.inicio, c.fin), c.t), c.esperado);
    // Lima is UTC-5 (its local mean time then: 5h 8m 12s behind): the day before, in the evening.
    EXPECT_FALSE(en_jornada(con_jornada("America/Lima", kTodaLaSemana, c.inicio, c.fin), c.t));
  }
}

// --- Reading "HH:MM" ------------------------------------------------------------------------

struct CasoHora {
  const char* nombre;
  const char* texto;
  std::optional<HoraDelDia> esperado;
};

class LeerHora : public ::testing::TestWithParam<CasoHora> {};

TEST_P(LeerHora, Lee) {
  const CasoHora& c = GetParam();
  const auto hora = leer_hora_hhmm(c.texto);
  EXPECT_EQ(hora, c.esperado) << "\"" << c.texto << "\"";
}

const CasoHora kCasosHora[] = {
    {"DosDigitos", "08:30", 8h + 30min},
    {"UnDigitoCadaUno", "8:5", 8h + 5min},
    {"Medianoche", "0:0", 0h},
    {"UltimoMinuto", "23:59", 23h + 59min},
    {"CerosALaIzquierda", "00:07", 7min},
    {"BlancoAntes", " 08:00", 8h},
    {"TabuladorAntes", "\t\n08:00", 8h},
    {"NoSeparableAntes", "\u00a008:00", 8h},
    {"IdeograficoAntes", "\u300008:00", 8h},
    {"BlancoTrasDosPuntos", "08: 30", 8h + 30min},
    {"EmEspacioTrasDosPuntos", "08:\u200330", 8h + 30min},
    {"BlancosEnAmbosSitios", "  7:  05", 7h + 5min},
    {"Hora24", "24:00", std::nullopt},
    {"Hora99", "99:00", std::nullopt},
    {"Minuto60", "08:60", std::nullopt},
    {"ConSegundos", "08:00:00", std::nullopt},
    {"TercerDigitoHora", "008:00", std::nullopt},
    {"TercerDigitoMinuto", "08:000", std::nullopt},
    {"SignoMas", "+8:00", std::nullopt},
    {"SignoMenos", "-8:00", std::nullopt},
    {"SignoEnMinuto", "08:+5", std::nullopt},
    {"SinDosPuntos", "0800", std::nullopt},
    {"Punto", "08.00", std::nullopt},
    {"BlancoAntesDeDosPuntos", "08 :00", std::nullopt},
    {"BlancoFinal", "08:00 ", std::nullopt},
    {"SaltoFinal", "08:00\n", std::nullopt},
    {"LetraFinal", "08:00h", std::nullopt},
    {"Vacio", "", std::nullopt},
    {"SoloBlancos", "   ", std::nullopt},
    {"SinHora", ":30", std::nullopt},
    {"SinMinuto", "08:", std::nullopt},
    {"DigitosDeAnchoCompleto", "\uff10\uff18:00", std::nullopt},
    {"ByteInvalidoAntes",
     "\xa0"
     "08:00",
     std::nullopt},
    {"EspacioDeAnchoCeroAntes", "\u200b08:00", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Casos, LeerHora, ::testing::ValuesIn(kCasosHora),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace agente
