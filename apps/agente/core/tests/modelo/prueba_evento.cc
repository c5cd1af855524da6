/*
 * Tests Evento, a variant of UsoApp, Inactividad and Sesion, along with its writer a_texto, its
 * reader desde_texto, the TipoEventoSesion names, and the ULID helpers. The writer puts "tipo"
 * first, then the fields in declaration order, with instants in UTC truncated to milliseconds. The
 * reader accepts more forms than the writer produces: any key order, arrays, map-form session
 * kinds and zone offsets. Its errors end in "at line L column C", marking where reading stopped:
 * at the tag for header errors, and after the closing bracket for field errors. All messages are
 * compared exactly.
 */
#include "modelo/evento.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "modelo/ulid.h"

namespace agente {
namespace {

using namespace std::chrono;

constexpr std::string_view kId = "01HZX3Q4D5E6F7G8H9J0K1M2N3";

// Builds a fixed instant as the day's midnight plus an offset, so the expected texts below can be
// worked out by hand.
Instante en(sys_days dia, nanoseconds desde_medianoche) { return Instante{dia} + desde_medianoche; }

// Only the window varies; the 123 ms in inicio exercises the written fraction.
UsoApp uso_app(std::optional<std::string> titulo, std::optional<std::string> dominio) {
  return UsoApp{std::string(kId), en(2024y / 5 / 6, 7h + 8min + 9s + 123ms), en(2024y / 5 / 6, 7h + 9min),
                AppInfo{"winword.exe", "Microsoft Word"}, Ventana{std::move(titulo), std::move(dominio)}};
}

// --- Queue text ------------------------------------------------------------------------------

TEST(EventoATexto, EscribeTipoPrimeroYLosCamposEnOrdenDeDeclaracion) {
  // An absent title or domain is written as null, not omitted. Fractions are cut rather than
  // rounded: 10:05 plus 999.9 ms becomes "10:05:00.999Z".
  const std::pair<Evento, std::string> casos[] = {
      {uso_app("Informe", "intranet.muni.gob"),
       R"({"tipo":"uso_app","id":"01HZX3Q4D5E6F7G8H9J0K1M2N3","inicio":"2024-05-06T07:08:09.123Z",)"
       R"("fin":"2024-05-06T07:09:00.000Z","app":{"bundleId":"winword.exe","nombre":"Microsoft Word"},)"
       R"("ventana":{"titulo":"Informe","dominio":"intranet.muni.gob"}})"},
      {uso_app(std::nullopt, std::nullopt),
       R"({"tipo":"uso_app","id":"01HZX3Q4D5E6F7G8H9J0K1M2N3","inicio":"2024-05-06T07:08:09.123Z",)"
       R"("fin":"2024-05-06T07:09:00.000Z","app":{"bundleId":"winword.exe","nombre":"Microsoft Word"},)"
       R"("ventana":{"titulo":null,"dominio":null}})"},
      {Inactividad{"I", en(2024y / 5 / 6, 10h), en(2024y / 5 / 6, 10h + 5min + 999'900us)},
       R"({"tipo":"inactividad","id":"I","inicio":"2024-05-06T10:00:00.000Z","fin":"2024-05-06T10:05:00.999Z"})"},
      {Sesion{"S", TipoEventoSesion::reanudacion_pausa, en(2024y / 5 / 6, 12h)},
       R"({"tipo":"sesion","id":"S","evento":"reanudacion_pausa","en":"2024-05-06T12:00:00.000Z"})"},
  };
  for (const auto& [evento, texto] : casos) {
    SCOPED_TRACE(texto);
    EXPECT_EQ(evento.a_texto(), texto);
  }
}

TEST(EventoATexto, UnTituloConComillasBarraTabuladorYAcentosSeEscapaYSeReleeIgual) {
  // The title mixes a quote, a backslash, a tab, two-byte UTF-8 letters, a slash and the control
  // byte 0x01.
  const Evento e = uso_app("Acta \"final\" C:\\docs\t a\xc3\xb1o/\xc3\xa1rbol\x01", std::nullopt);
  const std::string texto = e.a_texto();
  EXPECT_NE(texto.find(R"("titulo":"Acta \"final\" C:\\docs\t a)"
                       "\xc3\xb1o/\xc3\xa1rbol\\u0001\""),
            std::string::npos)
      << texto;
  auto r = Evento::desde_texto(texto);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, e);
}

TEST(EventoATexto, TodoEventoSeReleeConSusInstantesEnMilisegundos) {
  // These cover extreme instants: one nanosecond before the epoch and one nanosecond into 2262.
  const Evento casos[] = {
      uso_app("t", "d"),
      uso_app(std::nullopt, "d"),
      Inactividad{"I", Instante{} - 1ns, en(2024y / 5 / 6, 999'900us)},
      Sesion{"S", TipoEventoSesion::inicio, en(2262y / 1 / 1, 1ns)},
  };
  for (const auto& e : casos) {
    SCOPED_TRACE(e.a_texto());
    auto r = Evento::desde_texto(e.a_texto());
    ASSERT_TRUE(r) << r.error();
    Evento esperado = e;
    // Sesion is the only variant with member en; the others carry inicio and fin. The
    // requires-expression picks the branch at compile time.
    std::visit(
        [](auto& v) {
          if constexpr (requires { v.en; }) {
            // floor, not truncation toward zero, so 1 ns before the epoch becomes -1 ms. Writing
            // the read event must then match the original text.
            v.en = floor<milliseconds>(v.en);
          } else {
            v.inicio = floor<milliseconds>(v.inicio);
            v.fin = floor<milliseconds>(v.fin);
          }
        },
        esperado.variante());
    EXPECT_EQ(*r, esperado);
    EXPECT_EQ(r->a_texto(), e.a_texto());
  }
}

TEST(EventoATexto, UnInstante999Coma9MsTrasElSegundoSeRelee0Coma9MsAntes) {
  const Instante t = en(2024y / 5 / 6, 7h + 999'900us);
  const Evento e = Sesion{"S", TipoEventoSesion::pausa, t};
  auto r = Evento::desde_texto(e.a_texto());
  ASSERT_TRUE(r) << r.error();
  // t is 999 900 µs past 07:00:00. It is written as .999 and read back as 999 000 µs, which is t -
  // 900 µs.
  EXPECT_EQ(std::get<Sesion>(r->variante()).en, t - 900us);
}

// --- Reading ---------------------------------------------------------------------------------

const std::string kSesion = R"({"tipo":"sesion","id":"S","evento":"bloqueo","en":"2024-05-06T07:08:09Z"})";
// kSesion has no fraction and is used both as accepted input and as the base for trailing-input
// cases.
const Evento kSesionLeida = Sesion{"S", TipoEventoSesion::bloqueo, en(2024y / 5 / 6, 7h + 8min + 9s)};

TEST(EventoDesdeTexto, AceptaLasFormasQueElEscritorNoUsa) {
  // Accepted forms include: any key order; unknown keys, even a field of another variant
  // ("fin":3); the array form tipo, id, evento, en; the kind as a single-key map with null; CR and
  // tab whitespace; an offset converted to UTC (09:08:09+02:00 becomes 07:08:09Z); an escaped key;
  // a space instead of T; and app and ventana as arrays, as {}, or with extra keys.
  const std::pair<std::string, Evento> casos[] = {
      {kSesion, kSesionLeida},
      {R"({"id":"S","evento":"bloqueo","en":"2024-05-06T07:08:09Z","tipo":"sesion"})", kSesionLeida},
      {R"({"id":"S","tipo":"sesion","evento":"bloqueo","en":"2024-05-06T07:08:09Z"})", kSesionLeida},
      {R"({"tipo":"sesion","id":"S","evento":"bloqueo","en":"2024-05-06T07:08:09Z","extra":[1,{"a":2}],"fin":3})",
       kSesionLeida},
      {R"( ["sesion" , "S","bloqueo","2024-05-06T07:08:09Z"] )", kSesionLeida},
      {R"({"tipo":"sesion","id":"S","evento":{"bloqueo":null},"en":"2024-05-06T07:08:09Z"})", kSesionLeida},
      {"{\n  \"tipo\": \"sesion\",\r\n\t\"id\": \"S\", \"evento\": \"bloqueo\", \"en\": "
       "\"2024-05-06T09:08:09+02:00\"\n}\n",
       kSesionLeida},
      {R"({"ti\u0070o":"sesion","id":"S","evento":"bloqueo","en":"2024-05-06 07:08:09Z"})", kSesionLeida},
      {R"({"tipo":"uso_app","id":"U","inicio":"2024-05-06T07:08:09Z","fin":"2024-05-06T07:08:09Z",)"
       R"("app":["a.exe","A"],"ventana":{}})",
       UsoApp{"U", en(2024y / 5 / 6, 7h + 8min + 9s), en(2024y / 5 / 6, 7h + 8min + 9s),
              AppInfo{"a.exe", "A"}, Ventana{}}},
      {R"({"tipo":"uso_app","id":"U","inicio":"2024-05-06T07:08:09Z","fin":"2024-05-06T07:08:09Z",)"
       R"("app":{"nombre":"A","bundleId":"a.exe","x":1},"ventana":[null,"d"]})",
       UsoApp{"U", en(2024y / 5 / 6, 7h + 8min + 9s), en(2024y / 5 / 6, 7h + 8min + 9s),
              AppInfo{"a.exe", "A"}, Ventana{std::nullopt, "d"}}},
      {R"({"tipo":"uso_app","id":"U","inicio":"2024-05-06T07:08:09Z","fin":"2024-05-06T07:08:09Z",)"
       R"("app":{"nombre":"A","bundleId":"a.exe"},"ventana":{"titulo":"t","dominio":null,"otro":5}})",
       UsoApp{"U", en(2024y / 5 / 6, 7h + 8min + 9s), en(2024y / 5 / 6, 7h + 8min + 9s),
              AppInfo{"a.exe", "A"}, Ventana{"t", std::nullopt}}},
  };
  for (const auto& [texto, evento] : casos) {
    SCOPED_TRACE(texto);
    auto r = Evento::desde_texto(texto);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, evento);
  }
}

struct CasoError {
  std::string texto;
  std::string mensaje;
};

TEST(EventoDesdeTexto, ElEncabezadoFallaDondeElLectorSeDetiene) {
  // The column is the last character read when the tag failed. "null" stops at 4. In
  // {"tipo":"otro"} the closing quote of the tag value sits at 14. A duplicate "tipo" is caught at
  // the end of the second key, at 23.
  const CasoError casos[] = {
      {"5", "invalid type: integer `5`, expected internally tagged enum Evento at line 1 column 1"},
      {"null", "invalid type: null, expected internally tagged enum Evento at line 1 column 4"},
      {R"( "x")", "invalid type: string \"x\", expected internally tagged enum Evento at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{}", "missing field `tipo` at line 1 column 2"},
      {"[]", "missing field `tipo` at line 1 column 2"},
      {R"({"id":"S"})", "missing field `tipo` at line 1 column 10"},
      {R"({"tipo":"sesion","tipo":"sesion"})", "duplicate field `tipo` at line 1 column 23"},
      {R"({"tipo":"otro"})",
       "unknown variant `otro`, expected one of `uso_app`, `inactividad`, `sesion` at line 1 column 14"},
      {R"({"tipo":"Sesion"})",
       "unknown variant `Sesion`, expected one of `uso_app`, `inactividad`, `sesion` at line 1 column 16"},
      // The tag is decided at once, before the members that follow are even checked.
      {R"({"id":"x","tipo":"otro","en":[})",
       "unknown variant `otro`, expected one of `uso_app`, `inactividad`, `sesion` at line 1 column 23"},
      {R"({"tipo":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 9"},
      {R"({"tipo":null})", "invalid type: null, expected variant identifier at line 1 column 12"},
      {R"({"tipo":["sesion"]})", "invalid type: sequence, expected variant identifier at line 1 column 8"},
      {R"([5])", "invalid type: integer `5`, expected variant identifier at line 1 column 2"},
      {"{\n\"tipo\": \"nope\"\n}",
       "unknown variant `nope`, expected one of `uso_app`, `inactividad`, `sesion` at line 2 column 14"},
      // A broken member fails before the missing fields are looked at.
      {R"({"tipo":"sesion","id":5,"x":tru})", "expected ident at line 1 column 32"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto r = Evento::desde_texto(c.texto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.mensaje);
  }
}

// Errors in the fields are found once the whole value has been read: they stand where the
// reader stopped, after the closing bracket.
TEST(EventoDesdeTexto, LosCamposFallanAlFinalDelValor) {
  const std::string en_ = R"("en":"2024-05-06T07:08:09Z")";
  const std::string ini = R"("inicio":"2024-05-06T07:08:09Z","fin":"2024-05-06T07:08:09Z")";
  const auto sesion = [&](const std::string& evento) {
    return R"({"tipo":"sesion","id":"S","evento":)" + evento + "," + en_ + "}";
  };
  const auto uso = [&](const std::string& app, const std::string& ventana) {
    return R"({"tipo":"uso_app","id":"U",)" + ini + R"(,"app":)" + app + R"(,"ventana":)" + ventana + "}";
  };
  const std::string app = R"({"bundleId":"a","nombre":"A"})";
  // All eight accepted session-kind names, in the order every unknown-variant message lists them.
  const std::string nombres =
      "expected one of `inicio`, `fin`, `bloqueo`, `desbloqueo`, `suspension`, `reanudacion`, `pausa`, "
      "`reanudacion_pausa`";
  const CasoError casos[] = {
      {R"({"tipo":"uso_app"})", "missing field `id`"},
      {R"({"tipo":"inactividad","id":"I","inicio":"2024-05-06T07:08:09Z"})", "missing field `fin`"},
      {R"({"tipo":"uso_app","id":"U",)" + ini + R"(,"app":)" + app + "}", "missing field `ventana`"},
      {R"({"tipo":"sesion","id":"S","id":"T","evento":"fin",)" + en_ + "}", "duplicate field `id`"},
      {R"({"tipo":"sesion","x":1,"x":2,"id":"S","evento":"fin",)" + en_ + "}", "duplicate field `x`"},
      {R"({"tipo":"sesion","id":7,"evento":"fin",)" + en_ + "}",
       "invalid type: integer `7`, expected a string"},
      {sesion(R"("Bloqueo")"), "unknown variant `Bloqueo`, " + nombres},
      {sesion(R"(" bloqueo")"), "unknown variant ` bloqueo`, " + nombres},
      {sesion(R"({"fin":1})"), "invalid type: integer `1`, expected unit variant"},
      {sesion(R"({"nada":null})"), "unknown variant `nada`, " + nombres},
      {sesion("{}"), "invalid value: map, expected map with a single key"},
      {sesion(R"({"fin":null,"inicio":null})"), "invalid value: map, expected map with a single key"},
      {sesion("5"), "invalid type: integer `5`, expected string or map"},
      {sesion(R"(["fin"])"), "invalid type: sequence, expected string or map"},
      {R"({"tipo":"sesion","id":"S","evento":"fin","en":"2024-05-06T07:08:09"})", "premature end of input"},
      {R"({"tipo":"sesion","id":"S","evento":"fin","en":"2024-05-06T07:08:09+0200"})",
       "input contains invalid characters"},
      {R"({"tipo":"sesion","id":"S","evento":"fin","en":"2024-05-06T07:08:09Zz"})", "trailing input"},
      {R"({"tipo":"sesion","id":"S","evento":"fin","en":"2024-02-30T07:08:09Z"})", "input is out of range"},
      {R"({"tipo":"sesion","id":"S","evento":"fin","en":1715000000})",
       "invalid type: integer `1715000000`, expected a formatted date and time string or a unix timestamp"},
      {uso(app, "null"), "invalid type: null, expected struct Ventana"},
      {uso(app, "[null]"), "invalid length 1, expected struct Ventana with 2 elements"},
      {uso(app, "[null,null,null]"), "invalid length 3, expected 2 elements in sequence"},
      {uso(app, R"({"titulo":"a","titulo":"b"})"), "duplicate field `titulo`"},
      {uso(app, R"({"titulo":1})"), "invalid type: integer `1`, expected a string"},
      {uso("null", "{}"), "invalid type: null, expected struct AppInfo"},
      {uso(R"(["a"])", "{}"), "invalid length 1, expected struct AppInfo with 2 elements"},
      {uso(R"(["a","A",1])", "{}"), "invalid length 3, expected 2 elements in sequence"},
      {uso(R"({"bundleId":"a"})", "{}"), "missing field `nombre`"},
      {uso(R"({"bundleId":"a","bundleId":"b","nombre":"A"})", "{}"), "duplicate field `bundleId`"},
      {R"(["sesion","S","bloqueo"])",
       "invalid length 2, expected struct variant Evento::Sesion with 3 elements"},
      {R"(["uso_app"])", "invalid length 0, expected struct variant Evento::UsoApp with 5 elements"},
      {R"(["inactividad","I","2024-05-06T07:08:09Z","2024-05-06T07:08:09Z",1])",
       "invalid length 4, expected 3 elements in sequence"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto r = Evento::desde_texto(c.texto);
    ASSERT_FALSE(r);
    // Every case is one line and fails at its final bracket, so the column equals the text's
    // length.
    EXPECT_EQ(r.error(), c.mensaje + " at line 1 column " + std::to_string(c.texto.size()));
  }
}

// The members beside the tag are set aside as parsed JSON, not skipped: a number in them that
// no float holds fails even when the member is not a field, and -0 is an integer there too.
TEST(EventoDesdeTexto, LosMiembrosApartadosSeLeenComoJson) {
  // 1e400 fits no double. It fails even inside an unknown key or a nested array, and in the array
  // form's extra element.
  for (const std::string texto :
       {R"({"tipo":"sesion","x":1e400,"id":"S","evento":"fin","en":"2024-05-06T07:08:09Z"})",
        R"({"x":[0,-1e400],"tipo":"sesion","id":"S","evento":"fin","en":"2024-05-06T07:08:09Z"})",
        R"(["sesion","S","fin","2024-05-06T07:08:09Z",1e400])"}) {
    SCOPED_TRACE(texto);
    auto r = Evento::desde_texto(texto);
    ASSERT_FALSE(r);
    // find gives the 0-based index of 'e'; adding 4 gives the 1-based column of the exponent's
    // last digit.
    const std::size_t fin = texto.find("e400") + 4;
    EXPECT_EQ(r.error(), "number out of range at line 1 column " + std::to_string(fin));
  }
  // -0 parses as integer 0, so id gets a type error, reported at the closing brace (column 68).
  auto r = Evento::desde_texto(R"({"tipo":"sesion","id":-0,"evento":"fin","en":"2024-05-06T07:08:09Z"})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "invalid type: integer `0`, expected a string at line 1 column 68");
}

// Trailing whitespace, including CR, tab and newline, is accepted.
TEST(EventoDesdeTexto, SoloBlancosPuedenSeguirAlValor) {
  for (const std::string fin : {"\n", " \t\r\n"}) {
    EXPECT_TRUE(Evento::desde_texto(kSesion + fin));
  }
  const std::size_t n = kSesion.size();
  const CasoError casos[] = {
      {kSesion + "x", "trailing characters at line 1 column " + std::to_string(n + 1)},
      {kSesion + "\n{}", "trailing characters at line 2 column 1"},
      {kSesion + ",", "trailing characters at line 1 column " + std::to_string(n + 1)},
      // A field error is reported before the characters that follow.
      {R"({"tipo":"sesion"} x)", "missing field `id` at line 1 column 17"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.texto);
    auto r = Evento::desde_texto(c.texto);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.mensaje);
  }
}

TEST(EventoDesdeTexto, LeeHasta127NivelesDeAnidamiento) {
  const auto con_extra = [](int niveles) {
    // The event's own object is the first level.
    return R"({"tipo":"sesion","id":"S","evento":"fin","en":"2024-05-06T07:08:09Z","x":)" +
           std::string(niveles - 1, '[') + std::string(niveles - 1, ']') + "}";
  };
  EXPECT_TRUE(Evento::desde_texto(con_extra(127)));
  const std::string hondo = con_extra(128);
  auto r = Evento::desde_texto(hondo);
  ASSERT_FALSE(r);
  // hondo.find('[') is the 0-based index of the first bracket. Adding 127 gives the 1-based column
  // of the 127th bracket, where the limit is crossed.
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column " + std::to_string(hondo.find('[') + 127));
}

// --- Session kinds and ids -------------------------------------------------------------------

TEST(TipoEventoSesion, SoloLosOchoNombresExactos) {
  // Each name must map to its value and back, so the two directions cannot drift apart.
  const std::pair<std::string_view, TipoEventoSesion::Valor> nombres[] = {
      {"inicio", TipoEventoSesion::inicio},
      {"fin", TipoEventoSesion::fin},
      {"bloqueo", TipoEventoSesion::bloqueo},
      {"desbloqueo", TipoEventoSesion::desbloqueo},
      {"suspension", TipoEventoSesion::suspension},
      {"reanudacion", TipoEventoSesion::reanudacion},
      {"pausa", TipoEventoSesion::pausa},
      {"reanudacion_pausa", TipoEventoSesion::reanudacion_pausa},
  };
  for (const auto& [nombre, valor] : nombres) {
    SCOPED_TRACE(nombre);
    ASSERT_EQ(TipoEventoSesion::desde_texto(nombre), TipoEventoSesion(valor));
    EXPECT_EQ(TipoEventoSesion(valor).nombre(), nombre);
  }
  // Only exact matches count: no trimming, no case folding, and no separator other than '_'.
  for (const std::string_view otro :
       {" inicio", "inicio ", "Inicio", "INICIO", "", "reanudacion pausa", "inicio\n"}) {
    SCOPED_TRACE(otro);
    EXPECT_EQ(TipoEventoSesion::desde_texto(otro), std::nullopt);
  }
}

TEST(Ulid, CodificaTiempoYAzarEnBase32DeCrockford) {
  // Ten random bytes are 80 bits, encoded as the last 16 characters after 10 time characters.
  std::array<std::uint8_t, 10> ceros{};
  std::array<std::uint8_t, 10> unos;
  unos.fill(0xff);
  std::array<std::uint8_t, 10> borde{};
  borde[0] = 0x80;  // the first random character takes the 5 highest bits
  borde[9] = 0x1f;  // the last one the 5 lowest
  EXPECT_EQ(codificar_ulid(0, ceros), "00000000000000000000000000");
  // Ten time characters hold 50 bits, but the time has 48. The first character is therefore
  // 0b00111, which is '7'.
  EXPECT_EQ(codificar_ulid((std::uint64_t{1} << 48) - 1, unos), "7ZZZZZZZZZZZZZZZZZZZZZZZZZ");
  EXPECT_EQ(codificar_ulid(1469918176385, ceros).substr(0, 10), "01ARYZ6S41");
  // 0x80 puts a 1 only in the top bit of the first 5-bit group, giving 16, which is 'G'. 0x1f
  // fills the last group with 31, which is 'Z'.
  EXPECT_EQ(codificar_ulid(0, borde), "0000000000G00000000000000Z");
}

TEST(Ulid, NuevoUlidLlevaElRelojYNoSeRepiteEntreHilos) {
  // The system clock in whole milliseconds since the epoch, the unit the ULID time uses.
  const auto ms = [] {
    return static_cast<std::uint64_t>(
        time_point_cast<milliseconds>(system_clock::now()).time_since_epoch().count());
  };
  const auto antes = ms();
  const std::string id = nuevo_ulid();
  const auto despues = ms();
  ASSERT_EQ(id.size(), 26u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos) << id;
  std::uint64_t tiempo = 0;
  // Decodes the 10 time characters back to a number, base 32 over the same alphabet.
  for (const char c : id.substr(0, 10)) {
    tiempo = tiempo * 32 + std::string_view("0123456789ABCDEFGHJKMNPQRSTVWXYZ").find(c);
  }
  // Reading the clock before and after brackets the time the id carries.
  EXPECT_GE(tiempo, antes);
  EXPECT_LE(tiempo, despues);

  // Each thread fills only its own vector, so the test needs no lock. 4 × 2000 = 8000 ids must all
  // differ, both within and across threads.
  constexpr int kHilos = 4;
  constexpr int kPorHilo = 2000;
  std::vector<std::vector<std::string>> ids(kHilos);
  std::vector<std::thread> hilos;
  for (int h = 0; h < kHilos; ++h) {
    hilos.emplace_back([&ids, h] {
      for (int i = 0; i < kPorHilo; ++i) ids[static_cast<std::size_t>(h)].push_back(nuevo_ulid());
    });
  }
  for (auto& h : hilos) h.join();
  std::set<std::string> distintos;
  for (const auto& lista : ids) distintos.insert(lista.begin(), lista.end());
  EXPECT_EQ(distintos.size(), static_cast<std::size_t>(kHilos * kPorHilo));
}

TEST(Evento, ElIdEsElDeSuVariante) {
  // id() returns the id of whichever alternative the Evento holds.
  EXPECT_EQ(Evento(uso_app(std::nullopt, std::nullopt)).id(), kId);
  EXPECT_EQ(Evento(Inactividad{"I", {}, {}}).id(), "I");
  EXPECT_EQ(kSesionLeida.id(), "S");
}

}  // namespace
}  // namespace agente
