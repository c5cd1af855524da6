// The upload's wire forms on their own: the body of a batch and the reader of the reply.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "agente/subida_lote.h"
#include "api/cliente_api.h"
#include "modelo/json.h"

namespace agente {
namespace {

using json = nlohmann::json;
using namespace std::chrono;

// 2024-05-06T10:00:00Z
constexpr std::int64_t kSegundos = 1'714'989'600;

Instante instante(std::int64_t nanosegundos_extra) {
  return Instante(seconds(kSegundos)) + nanoseconds(nanosegundos_extra);
}

// The body as it goes out (written directly), after checking that the value tree gives the
// same bytes: compact, keys in byte order.
std::string cuerpo(std::vector<Evento> eventos) {
  LoteEventos lote;
  lote.eventos = std::move(eventos);
  std::string directo = lote.a_texto();
  EXPECT_EQ(directo, texto_de_valor(lote.a_valor()));
  return directo;
}

// A text of n code points drawn from every range the writer treats apart: each control
// character, the quote, the backslash, the slash, DEL, the rest of ASCII, two-, three- and
// four-byte UTF-8 (a NUL included).
std::string texto_variado(std::uint64_t& semilla, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    semilla = semilla * 6364136223846793005ull + 1442695040888963407ull;
    const std::uint64_t r = semilla >> 33;
    char32_t cp = 0;
    switch (r % 6) {
      case 0:
        cp = static_cast<char32_t>(r % 0x20);
        break;
      case 1: {
        constexpr char32_t kSueltos[] = {U'"', U'\\', U'/', 0x7f, U'a', U' '};
        cp = kSueltos[(r >> 3) % 6];
        break;
      }
      case 2:
        cp = static_cast<char32_t>(0x20 + (r >> 3) % 0x5f);
        break;
      case 3:
        cp = static_cast<char32_t>(0x80 + (r >> 3) % 0x780);
        break;
      case 4:
        cp = static_cast<char32_t>(0x800 + (r >> 3) % 0xd000);  // up to U+D7FF
        break;
      default:
        cp = static_cast<char32_t>(0x10000 + (r >> 3) % 0x100000);
        break;
    }
    if (cp < 0x80) {
      s.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      s.push_back(static_cast<char>(0xc0 | (cp >> 6)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
      s.push_back(static_cast<char>(0xe0 | (cp >> 12)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      s.push_back(static_cast<char>(0xf0 | (cp >> 18)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
      s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      s.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  return s;
}

// The direct writer against the value tree, over many events of every kind with texts of every
// sort and instants with fractions finer than a millisecond, read back from the queue's text as
// the upload reads them.
TEST(LoteEventosATexto, DaLosMismosBytesQueElArbolDeValores) {
  std::uint64_t semilla = 20240506;
  LoteEventos lote;
  for (int i = 0; i < 600; ++i) {
    const Instante t = instante(static_cast<std::int64_t>(i) * 987'654'321);
    const std::string id = texto_variado(semilla, 26);
    Evento e = [&]() -> Evento {
      switch (i % 4) {
        case 0:
          return UsoApp{id,
                        t,
                        t + nanoseconds(999'999),
                        {texto_variado(semilla, i % 40), texto_variado(semilla, 12)},
                        {texto_variado(semilla, i % 300), texto_variado(semilla, 5)}};
        case 1:
          return UsoApp{
              id, t, t, {"", ""}, {std::nullopt, i % 8 == 1 ? std::optional<std::string>("") : std::nullopt}};
        case 2:
          return Inactividad{id, t, t + hours(1)};
        default:
          return Sesion{id, TipoEventoSesion(static_cast<TipoEventoSesion::Valor>(i % 8)), t};
      }
    }();
    auto leido = Evento::desde_texto(e.a_texto());
    ASSERT_TRUE(leido) << leido.error();
    lote.total += e.a_texto().size();
    lote.eventos.push_back(std::move(leido).value());
  }
  const std::string directo = lote.a_texto();
  EXPECT_EQ(directo, texto_de_valor(lote.a_valor()));
  EXPECT_EQ(json::parse(directo), lote.a_valor());
}

TEST(LoteEventosAValor, CadaTipoLlevaSusMiembrosEnOrdenDeBytes) {
  const std::string esperado =
      R"({"eventos":[)"
      R"({"app":{"bundleId":"C:\\Apps\\editor.exe","nombre":"Editor"},"fin":"2024-05-06T10:00:01.000Z",)"
      R"("id":"01A","inicio":"2024-05-06T10:00:00.000Z","tipo":"uso_app",)"
      R"("ventana":{"dominio":"intranet.muni","titulo":"Informe"}},)"
      R"({"app":{"bundleId":"b","nombre":"n"},"fin":"2024-05-06T10:00:00.000Z","id":"01B",)"
      R"("inicio":"2024-05-06T10:00:00.000Z","tipo":"uso_app","ventana":{"dominio":null,"titulo":null}},)"
      R"({"fin":"2024-05-06T10:05:00.000Z","id":"01C","inicio":"2024-05-06T10:00:00.000Z","tipo":"inactividad"},)"
      R"({"en":"2024-05-06T10:00:00.000Z","evento":"reanudacion_pausa","id":"01D","tipo":"sesion"})"
      R"(]})";
  EXPECT_EQ(cuerpo({
                Evento(UsoApp{"01A",
                              instante(0),
                              instante(1'000'000'000),
                              {"C:\\Apps\\editor.exe", "Editor"},
                              {"Informe", "intranet.muni"}}),
                Evento(UsoApp{"01B", instante(0), instante(0), {"b", "n"}, {std::nullopt, std::nullopt}}),
                Evento(Inactividad{"01C", instante(0), instante(300'000'000'000)}),
                Evento(Sesion{"01D", TipoEventoSesion::reanudacion_pausa, instante(0)}),
            }),
            esperado);
}

TEST(LoteEventosAValor, SoloEscapaComillasBarrasInversasYControles) {
  const std::string titulo = "\"a\\b/c\x01\n\t\x7f \u00f1 \u20ac";
  const std::string esperado =
      R"({"eventos":[{"app":{"bundleId":"b","nombre":"n"},"fin":"2024-05-06T10:00:00.000Z","id":"01A",)"
      R"("inicio":"2024-05-06T10:00:00.000Z","tipo":"uso_app","ventana":{"dominio":null,)"
      R"("titulo":"\"a\\b/c\u0001\n\t)"
      "\x7f \u00f1 \u20ac"
      R"("}}]})";
  LoteEventos lote;
  lote.eventos.push_back(Evento(UsoApp{"01A", instante(0), instante(0), {"b", "n"}, {titulo, std::nullopt}}));
  EXPECT_EQ(texto_de_valor(lote.a_valor()), esperado);
  // What the request carries.
  EXPECT_EQ(lote.a_valor().dump(-1, ' ', false, json::error_handler_t::replace), esperado);
}

TEST(LoteEventosAValor, UnLoteVacioEsUnaListaVacia) { EXPECT_EQ(cuerpo({}), R"({"eventos":[]})"); }

TEST(SerializarFechaValor, EsElTextoDeLaColaConMilisegundosTruncados) {
  const std::int64_t casos[] = {0, 1, 999'999, 1'000'000, 123'999'999, 999'999'999, -1, -1'000'001};
  for (const std::int64_t ns : casos) {
    SCOPED_TRACE(ns);
    const json valor = serializar_fecha_valor(instante(ns));
    ASSERT_TRUE(valor.is_string());
    EXPECT_EQ(valor.get<std::string>(), serializar_fecha(instante(ns)));
  }
  EXPECT_EQ(serializar_fecha_valor(instante(123'999'999)), "2024-05-06T10:00:00.123Z");
  EXPECT_EQ(serializar_fecha_valor(instante(-1)), "2024-05-06T09:59:59.999Z");
}

// --- The reply -------------------------------------------------------------------------------------

struct CasoLectura {
  const char* respuesta;  // JSON text; "" stands for an empty body (read as null)
  RespuestaEventos esperada;
};

TEST(RespuestaEventosDesdeValor, LeeObjetosYArreglosConListasAusentesVacias) {
  const CasoLectura casos[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"aceptados":["a","b"],"duplicados":["c"],"rechazados":[{"id":"d","code":"X","message":"m"}]})",
       {{"a", "b"}, {"c"}, {{"d", "X", "m"}}}},
      {R"([["a"],["c"],[["d","X","m"]]])", {{"a"}, {"c"}, {{"d", "X", "m"}}}},
      {R"([["a"]])", {{"a"}, {}, {}}},
      // Foreign members are skipped whatever they hold.
      {R"({"otro":{"aceptados":[1]},"aceptados":["a"],"total":null})", {{"a"}, {}, {}}},
      // code and message default to empty texts, in either form.
      {R"({"rechazados":[{"id":"d"},["e"],["f","Y"]]})",
       {{}, {}, {{"d", "", ""}, {"e", "", ""}, {"f", "Y", ""}}}},
      {R"({"rechazados":[{"id":"d","code":"X","message":"m","extra":[1,2]}]})", {{}, {}, {{"d", "X", "m"}}}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.respuesta);
    const auto leida = RespuestaEventos::desde_valor(json::parse(c.respuesta));
    ASSERT_TRUE(leida) << leida.error();
    EXPECT_EQ(*leida, c.esperada);
  }
}

struct CasoErrorLectura {
  const char* respuesta;
  const char* texto;
};

TEST(RespuestaEventosDesdeValor, LosErroresDicenQueSeEncontroYQueSeEsperaba) {
  const CasoErrorLectura casos[] = {
      {"null", "invalid type: null, expected struct RespuestaEventos"},
      {"5", "invalid type: integer `5`, expected struct RespuestaEventos"},
      {R"("x")", "invalid type: string \"x\", expected struct RespuestaEventos"},
      {R"({"aceptados":[5]})", "invalid type: integer `5`, expected a string"},
      {R"({"aceptados":"a"})", "invalid type: string \"a\", expected a sequence"},
      {R"({"aceptados":null})", "invalid type: null, expected a sequence"},
      {R"({"duplicados":[null]})", "invalid type: null, expected a string"},
      {R"({"rechazados":[5]})", "invalid type: integer `5`, expected struct Rechazado"},
      {R"({"rechazados":{}})", "invalid type: map, expected a sequence"},
      {R"({"rechazados":[{}]})", "missing field `id`"},
      {R"({"rechazados":[{"code":"X"}]})", "missing field `id`"},
      {R"({"rechazados":[[]]})", "invalid length 0, expected struct Rechazado with 3 elements"},
      {R"({"rechazados":[["d","X","m",1]]})", "invalid length 4, expected fewer elements in array"},
      {R"({"rechazados":[{"id":"d","code":null}]})", "invalid type: null, expected a string"},
      {R"({"rechazados":[{"id":"d","message":1.5}]})",
       "invalid type: floating point `1.5`, expected a string"},
      {R"([[],[],[],[]])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.respuesta);
    const auto leida = RespuestaEventos::desde_valor(json::parse(c.respuesta));
    ASSERT_FALSE(leida);
    EXPECT_EQ(leida.error(), c.texto);
  }
}

TEST(RechazadoDesdeValor, ExigeElIdYNadaMas) {
  const auto bien = Rechazado::desde_valor(json::parse(R"({"id":"d"})"));
  ASSERT_TRUE(bien) << bien.error();
  EXPECT_EQ(*bien, (Rechazado{"d", "", ""}));
  const auto mal = Rechazado::desde_valor(json::parse(R"({"message":"m"})"));
  ASSERT_FALSE(mal);
  EXPECT_EQ(mal.error(), "missing field `id`");
}

}  // namespace
}  // namespace agente
