// enviar against the in-process fake server over plain HTTP (both builds): what goes out, how
// every kind of reply comes back, and the failures on the way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/cliente_api.h"
#include "api/error_api.h"
#include "ayudas_api.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/memoria.h"
#include "soporte/servidor_falso.h"

namespace agente::pruebas {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using json = nlohmann::json;

class Enviar : public ::testing::Test {
 protected:
  Enviar() : cliente_(cliente_prueba(servidor_.url("/api/v1"))) {
    servidor_.manejar_resto([](const Solicitud&) { return Respuesta::json(200, "{}"); });
  }

  Solicitud unica() const {
    EXPECT_EQ(servidor_.numero_solicitudes(), 1u);
    const auto todas = servidor_.solicitudes();
    return todas.empty() ? Solicitud{} : todas.front();
  }

  ServidorFalso servidor_;
  ClienteApi cliente_;
};

// --- What goes out -----------------------------------------------------------------------------

TEST_F(Enviar, UnGetLlevaSoloLasCabecerasDelCliente) {
  servidor_.responder("GET", "/api/v1/productividad/agentes/politica", Respuesta::json(200, "{}"));
  const auto r =
      enviar(con_token(cliente_.solicitud(Metodo::get, "/productividad/agentes/politica"), "tok-1"));
  ASSERT_TRUE(r) << texto_error(r);
  const Solicitud s = unica();
  EXPECT_EQ(s.metodo, "GET");
  EXPECT_EQ(s.destino, "/api/v1/productividad/agentes/politica");
  EXPECT_EQ(s.version, "HTTP/1.1");
  EXPECT_EQ(s.cabeceras.valor("User-Agent"), "ZelvoVirizidezore/0.1.0 (windows)");
  EXPECT_EQ(s.cabeceras.valor("Accept"), "*/*");
  EXPECT_EQ(s.cabeceras.valor("Authorization"), "Agent tok-1");
  // No Accept-Encoding, no X-Tenant, no Expect, no Content-Type: nothing but these.
  std::vector<std::string> nombres;
  for (const auto& [nombre, valor] : s.cabeceras.lista()) nombres.push_back(nombre);
  EXPECT_THAT(nombres, ::testing::UnorderedElementsAre("Host", "User-Agent", "Accept", "Authorization"));
  EXPECT_TRUE(s.cuerpo.empty());
}

TEST_F(Enviar, ElUserAgentLlevaVersionYPlataforma) {
  auto otro = ClienteApi::nuevo(servidor_.url_base(), "2.3.4-beta", "macos", ajustes_prueba());
  ASSERT_TRUE(otro);
  EXPECT_EQ(otro->base(), servidor_.url_base());
  ASSERT_TRUE(enviar(otro->solicitud(Metodo::get, "/x")).has_value());
  EXPECT_EQ(unica().cabeceras.valor("User-Agent"), "ZelvoVirizidezore/2.3.4-beta (macos)");
}

TEST_F(Enviar, UnPostJsonVaCompactoConSuTipo) {
  servidor_.responder("POST", "/api/v1/productividad/agentes/enrolamiento",
                      Respuesta::json(201, R"({"ok":true})"));
  const json cuerpo = {{"nombre", "Ñuñoa"}, {"n", 3}, {"lista", {1, 2}}};
  const auto r = enviar(
      con_json(con_tenant(cliente_.solicitud(Metodo::post, "/productividad/agentes/enrolamiento"), "pruebas"),
               cuerpo));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"ok", true}}));
  const Solicitud s = unica();
  EXPECT_EQ(s.metodo, "POST");
  EXPECT_EQ(s.cuerpo, R"({"lista":[1,2],"n":3,"nombre":"Ñuñoa"})");
  EXPECT_EQ(s.cabeceras.valor("Content-Type"), "application/json");
  EXPECT_EQ(s.cabeceras.valor("Content-Length"), std::to_string(s.cuerpo.size()));
  EXPECT_EQ(s.cabeceras.valor("X-Tenant"), "pruebas");
  EXPECT_FALSE(s.cabeceras.contiene("Authorization"));
  EXPECT_FALSE(s.fragmentada);
}

TEST_F(Enviar, UnTextoJsonVaTalCual) {
  const std::string texto = R"({"z":1,"a":"orden propio"})";
  ASSERT_TRUE(enviar(con_texto_json(cliente_.solicitud(Metodo::post, "/latido"), texto)).has_value());
  const Solicitud s = unica();
  EXPECT_EQ(s.cuerpo, texto);
  EXPECT_EQ(s.cabeceras.valor("Content-Type"), "application/json");
}

TEST_F(Enviar, UnPostSinCuerpoNoInventaTipo) {
  ASSERT_TRUE(enviar(cliente_.solicitud(Metodo::post, "/vacio")).has_value());
  const Solicitud s = unica();
  EXPECT_EQ(s.cabeceras.valor("Content-Length"), "0");
  EXPECT_FALSE(s.cabeceras.contiene("Content-Type"));
}

// libcurl would ask a large body to wait for "100 Continue", which this server never sends.
TEST_F(Enviar, UnCuerpoGrandeSaleSinExpect) {
  const std::string grande(3 * 1024 * 1024, 'x');
  const json cuerpo = {{"datos", grande}};
  ASSERT_TRUE(enviar(con_json(cliente_.solicitud(Metodo::post, "/grande"), cuerpo)).has_value());
  const Solicitud s = unica();
  EXPECT_FALSE(s.cabeceras.contiene("Expect"));
  EXPECT_EQ(s.cuerpo, cuerpo.dump());
}

// --- Multipart ----------------------------------------------------------------------------------

struct Parte {
  std::string cabeceras;
  std::string datos;
};

// Splits a multipart/form-data body by the boundary its Content-Type announces.
std::vector<Parte> partes_de(const Solicitud& s) {
  const std::string tipo = s.cabeceras.valor("Content-Type");
  const std::string prefijo = "multipart/form-data; boundary=";
  if (tipo.rfind(prefijo, 0) != 0) return {};
  const std::string limite = "--" + tipo.substr(prefijo.size());
  std::vector<Parte> partes;
  std::size_t pos = s.cuerpo.find(limite);
  while (pos != std::string::npos) {
    pos += limite.size();
    if (s.cuerpo.compare(pos, 2, "--") == 0) break;  // the closing boundary
    pos += 2;                                        // CRLF
    const std::size_t fin_cabeceras = s.cuerpo.find("\r\n\r\n", pos);
    const std::size_t siguiente = s.cuerpo.find("\r\n" + limite, fin_cabeceras);
    if (fin_cabeceras == std::string::npos || siguiente == std::string::npos) return {};
    partes.push_back({s.cuerpo.substr(pos, fin_cabeceras - pos),
                      s.cuerpo.substr(fin_cabeceras + 4, siguiente - fin_cabeceras - 4)});
    pos = siguiente + 2;
  }
  return partes;
}

class EnviarFormulario : public Enviar {
 protected:
  CarpetaTemporal carpeta_;
};

TEST_F(EnviarFormulario, PartesEnOrdenYArchivoConNombreYTipo) {
  const std::string jpeg("\xff\xd8\xff\xe0\0\r\n--\x00\xff\xd9", 12);
  Formulario formulario;
  formulario.texto("id", "01HZY3").texto("tomadaEn", "2024-05-01T10:00:00.000Z").texto("pantalla", "-1");
  formulario.archivo("archivo", "captura.jpg", "image/jpeg", jpeg);
  const auto r = enviar(con_formulario(
      con_token(cliente_.solicitud(Metodo::post, "/productividad/agentes/capturas"), "t"), formulario));
  ASSERT_TRUE(r) << texto_error(r);
  const Solicitud s = unica();
  EXPECT_THAT(s.cabeceras.valor("Content-Type"), StartsWith("multipart/form-data; boundary="));
  EXPECT_FALSE(s.cabeceras.contiene("Expect"));
  const auto partes = partes_de(s);
  ASSERT_EQ(partes.size(), 4u) << s.cuerpo;
  EXPECT_EQ(partes[0].cabeceras, "Content-Disposition: form-data; name=\"id\"");
  EXPECT_EQ(partes[0].datos, "01HZY3");
  EXPECT_EQ(partes[1].cabeceras, "Content-Disposition: form-data; name=\"tomadaEn\"");
  EXPECT_EQ(partes[1].datos, "2024-05-01T10:00:00.000Z");
  EXPECT_EQ(partes[2].datos, "-1");
  EXPECT_EQ(partes[3].cabeceras,
            "Content-Disposition: form-data; name=\"archivo\"; filename=\"captura.jpg\"\r\nContent-Type: "
            "image/jpeg");
  EXPECT_EQ(partes[3].datos, jpeg);
}

TEST_F(EnviarFormulario, ArchivoLeidoDeUnaRuta) {
  const std::string bytes("JPEG\0datos", 10);
  const auto ruta = carpeta_.ruta() / "01HZY3.jpg";
  std::ofstream(ruta, std::ios::binary) << bytes;
  Formulario formulario;
  formulario.archivo_desde_ruta("archivo", "captura.jpg", "image/jpeg", ruta);
  ASSERT_TRUE(enviar(con_formulario(cliente_.solicitud(Metodo::post, "/capturas"), formulario)).has_value());
  const auto partes = partes_de(unica());
  ASSERT_EQ(partes.size(), 1u);
  EXPECT_THAT(partes[0].cabeceras, HasSubstr("filename=\"captura.jpg\""));
  EXPECT_EQ(partes[0].datos, bytes);
}

TEST_F(EnviarFormulario, UnArchivoIlegibleNoEnviaNada) {
  Formulario formulario;
  formulario.texto("id", "x").archivo_desde_ruta("archivo", "captura.jpg", "image/jpeg",
                                                 carpeta_.ruta() / "no.jpg");
  const auto r = enviar(con_formulario(cliente_.solicitud(Metodo::post, "/capturas"), formulario));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::SinConexion{"no se pudo leer el archivo no.jpg"}));
  // A folder is no file either.
  Formulario carpeta;
  carpeta.archivo_desde_ruta("archivo", "captura.jpg", "image/jpeg", carpeta_.ruta());
  EXPECT_FALSE(enviar(con_formulario(cliente_.solicitud(Metodo::post, "/capturas"), carpeta)));
  EXPECT_EQ(servidor_.numero_solicitudes(), 0u);
}

// --- Header values are checked before anything is sent ----------------------------------------

struct CasoValor {
  const char* nombre;
  std::string valor;
};

class ValorProhibido : public Enviar, public ::testing::WithParamInterface<CasoValor> {};

TEST_P(ValorProhibido, EnElTokenNoSeEnviaNada) {
  const auto r = enviar(con_token(cliente_.solicitud(Metodo::get, "/politica"), GetParam().valor));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().es<ErrorApi::SinConexion>()) << r.error().texto();
  EXPECT_EQ(r.error().texto(), "sin conexion: valor no permitido en la cabecera Authorization");
  EXPECT_EQ(servidor_.numero_solicitudes(), 0u);
  EXPECT_EQ(servidor_.conexiones_aceptadas(), 0u);
}

TEST_P(ValorProhibido, EnElTenantNoSeEnviaNadaAunqueLuegoVengaUnCuerpo) {
  auto solicitud = con_tenant(cliente_.solicitud(Metodo::post, "/enrolamiento"), GetParam().valor);
  EXPECT_TRUE(solicitud.fallida());
  const auto r = enviar(con_json(std::move(solicitud), json::object()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::SinConexion{"valor no permitido en la cabecera X-Tenant"}));
  EXPECT_EQ(servidor_.numero_solicitudes(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bytes, ValorProhibido,
                         ::testing::Values(CasoValor{"SaltoDeLinea", "abc\r\nX-Inyectada: 1"},
                                           CasoValor{"SoloLf", "abc\ndef"},
                                           CasoValor{"Nulo", std::string("a\0b", 3)},
                                           CasoValor{"Control", "a\x01"}, CasoValor{"Escape", "\x1b[0m"},
                                           CasoValor{"Del", "a\x7f"}, CasoValor{"Utf8", "tokén"},
                                           CasoValor{"ByteAlto", "\xff"}),
                         [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Enviar, BlancosTabuladoresYAsciiVisibleSePermiten) {
  std::string visibles;
  for (char c = 0x21; c <= 0x7e; ++c) visibles += c;
  const std::string token = "a b\tc" + visibles;
  ASSERT_TRUE(enviar(con_token(cliente_.solicitud(Metodo::get, "/x"), token)).has_value());
  EXPECT_EQ(unica().cabeceras.valor("Authorization"), "Agent " + token);
}

TEST_F(Enviar, UnNombreDeCabeceraInvalidoNoSeEnvia) {
  for (const char* nombre : {"", "X Tenant", "X-Tenant:", "X-Tenant: a\r\nX-Otra", "Teñant"}) {
    const auto r = enviar(con_cabecera(cliente_.solicitud(Metodo::get, "/x"), nombre, "v"));
    ASSERT_FALSE(r) << nombre;
    EXPECT_THAT(r.error().texto(), StartsWith("sin conexion: nombre de cabecera no valido")) << nombre;
  }
  EXPECT_EQ(servidor_.numero_solicitudes(), 0u);
}

// "Name:" alone would make libcurl drop the header instead of sending it empty.
TEST_F(Enviar, UnValorVacioSeEnviaVacio) {
  ASSERT_TRUE(enviar(con_tenant(cliente_.solicitud(Metodo::get, "/x"), "")).has_value());
  const Solicitud s = unica();
  ASSERT_TRUE(s.cabeceras.contiene("X-Tenant"));
  EXPECT_EQ(s.cabeceras.valor("X-Tenant"), "");
}

TEST(ClienteApiNuevo, UnUserAgentInvalidoNoCreaElCliente) {
  for (const auto& [version, plataforma] : std::vector<std::pair<std::string, std::string>>{
           {"0.1.0\r\nX: y", "windows"}, {"0.1.0", "wíndows"}, {std::string("0\0", 2), "windows"}}) {
    const auto cliente = ClienteApi::nuevo("https://api.ejemplo.invalid/api/v1", version, plataforma);
    ASSERT_FALSE(cliente) << version << " " << plataforma;
    ASSERT_TRUE(cliente.error().es<ErrorApi::Otro>());
    EXPECT_THAT(cliente.error().texto(), HasSubstr("User-Agent"));
  }
  EXPECT_TRUE(ClienteApi::nuevo("https://api.ejemplo.invalid/api/v1", "0.1.0", "windows"));
}

TEST(ClienteApiSolicitud, UnaDireccionQueNoSeLeeNoSeEnvia) {
  for (const char* base : {"http://[::1", "nada://127.0.0.1", "http://127.0.0.1:99999", "no es una url"}) {
    const ClienteApi cliente = cliente_prueba(base);
    auto solicitud = cliente.solicitud(Metodo::get, "/x");
    EXPECT_TRUE(solicitud.fallida()) << base;
    const auto r = enviar(std::move(solicitud));
    ASSERT_FALSE(r) << base;
    ASSERT_TRUE(r.error().es<ErrorApi::SinConexion>());
    EXPECT_THAT(r.error().texto(), StartsWith("sin conexion: direccion no valida")) << base;
  }
}

// --- Replies ------------------------------------------------------------------------------------

struct CasoRespuesta {
  const char* nombre;
  int estado;
  std::string cuerpo;
  std::string tipo;
  // Exactly one of the two.
  std::optional<json> valor;
  std::optional<ErrorApi> error;
};

class Respuestas : public Enviar, public ::testing::WithParamInterface<CasoRespuesta> {};

TEST_P(Respuestas, SeLeenPorLaReglaFija) {
  const CasoRespuesta& caso = GetParam();
  servidor_.responder("GET", "/api/v1/r", Respuesta::texto(caso.estado, caso.cuerpo, caso.tipo));
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/r"));
  if (caso.valor) {
    ASSERT_TRUE(r) << texto_error(r);
    EXPECT_EQ(*r, *caso.valor);
  } else {
    ASSERT_FALSE(r) << r->dump();
    EXPECT_EQ(r.error(), *caso.error) << r.error().texto();
  }
}

const char* const json_tipo = "application/json";

// n arrays, each inside the one before.
std::string arreglos(int n) { return std::string(n, '[') + std::string(n, ']'); }
const char* const revocado =
    R"({"error":{"code":"AGENTE_REVOCADO","message":"revocado por el administrador"}})";

INSTANTIATE_TEST_SUITE_P(
    Estados, Respuestas,
    ::testing::Values(
        CasoRespuesta{
            "Ok", 200, R"({"a":[1,{"b":null}]})", json_tipo, json::parse(R"({"a":[1,{"b":null}]})"), {}},
        CasoRespuesta{"VacioEsNulo", 200, "", json_tipo, json(), {}},
        CasoRespuesta{"SinContenido", 204, "", json_tipo, json(), {}},
        CasoRespuesta{"NoJsonEsNulo", 200, "<html>hola</html>", "text/html", json(), {}},
        CasoRespuesta{"JsonCortadoEsNulo", 200, R"({"a":)", json_tipo, json(), {}},
        CasoRespuesta{"ArregloTalCual", 201, "[1,2]", json_tipo, json::array({1, 2}), {}},
        CasoRespuesta{"TextoJson", 200, R"("x")", json_tipo, json("x"), {}},
        // An error-shaped body under 400 is still a success.
        CasoRespuesta{"ErrorBajo400", 299, revocado, json_tipo, json::parse(revocado), {}},
        CasoRespuesta{"NoSeguido300", 300, R"({"elegir":1})", json_tipo, json::parse(R"({"elegir":1})"), {}},
        CasoRespuesta{"Limite399", 399, "[true]", json_tipo, json::array({true}), {}},
        // Nested as deep as the readers go, and one level deeper: unreadable, like any body
        // that does not parse, so that nothing walks a value that deep.
        CasoRespuesta{"Anidado127Niveles", 200, arreglos(127), json_tipo, json::parse(arreglos(127)), {}},
        CasoRespuesta{"Anidado128NivelesEsNulo", 200, arreglos(128), json_tipo, json(), {}},
        CasoRespuesta{"AnidadoSinFinEsNulo", 200, std::string(1'000'000, '['), json_tipo, json(), {}},
        CasoRespuesta{"RevocadoAnidadoEsIlegible",
                      401,
                      R"({"error":{"code":"AGENTE_REVOCADO","message":"m"},"x":)" + arreglos(127) + "}",
                      json_tipo,
                      {},
                      ErrorApi::Http{401, "", ""}},
        CasoRespuesta{"Limite400",
                      400,
                      R"({"error":{"code":"MALA","message":"m"}})",
                      json_tipo,
                      {},
                      ErrorApi::Http{400, "MALA", "m"}},
        CasoRespuesta{"Revocado", 401, revocado, json_tipo, {}, ErrorApi::Revocado{}},
        CasoRespuesta{"Revocado401OtroCodigo",
                      401,
                      R"({"error":{"code":"TOKEN_INVALIDO","message":"m"}})",
                      json_tipo,
                      {},
                      ErrorApi::Http{401, "TOKEN_INVALIDO", "m"}},
        CasoRespuesta{"Revocado401Minusculas",
                      401,
                      R"({"error":{"code":"agente_revocado"}})",
                      json_tipo,
                      {},
                      ErrorApi::Http{401, "agente_revocado", ""}},
        CasoRespuesta{"Revocado401SinCuerpo", 401, "", json_tipo, {}, ErrorApi::Http{401, "", ""}},
        CasoRespuesta{"Revocado403",
                      403,
                      revocado,
                      json_tipo,
                      {},
                      ErrorApi::Http{403, "AGENTE_REVOCADO", "revocado por el administrador"}},
        CasoRespuesta{"ErrorComoTexto", 422, R"({"error":"x"})", json_tipo, {}, ErrorApi::Http{422, "", ""}},
        CasoRespuesta{
            "CodigoNumerico", 409, R"({"error":{"code":7}})", json_tipo, {}, ErrorApi::Http{409, "", ""}},
        CasoRespuesta{"CuerpoArreglo", 400, "[]", json_tipo, {}, ErrorApi::Http{400, "", ""}},
        CasoRespuesta{"Html500",
                      500,
                      "<html><body>Internal Server Error</body></html>",
                      "text/html",
                      {},
                      ErrorApi::Http{500, "", ""}},
        CasoRespuesta{"Vacio500", 500, "", json_tipo, {}, ErrorApi::Http{500, "", ""}},
        CasoRespuesta{"Estado599",
                      599,
                      R"({"error":{"code":"Z","message":"z"}})",
                      json_tipo,
                      {},
                      ErrorApi::Http{599, "Z", "z"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST_F(Enviar, Un304NoSeSigueYEsExito) {
  servidor_.responder("GET", "/api/v1/r", Respuesta::vacia(304).con_cabecera("Location", "/api/v1/otra"));
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/r"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_TRUE(r->is_null());
  EXPECT_EQ(servidor_.numero_solicitudes(), 1u);
}

TEST_F(Enviar, ElTextoDeUn500HtmlSeArmaConCodigoYMensajeVacios) {
  servidor_.responder("GET", "/api/v1/r", Respuesta::texto(500, "<html></html>", "text/html"));
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/r"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto(), "la API respondio 500 : ");
}

// --- Failures on the way --------------------------------------------------------------------------

TEST_F(Enviar, ElServidorCierraSinResponder) {
  servidor_.responder("GET", "/api/v1/r", Respuesta::cierre());
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/r"));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().es<ErrorApi::SinConexion>()) << r.error().texto();
  EXPECT_NE(r.error().como<ErrorApi::SinConexion>()->texto, "");
}

// An error status whose body breaks off is no usable reply: not Http.
TEST_F(Enviar, UnCuerpoCortadoEsSinConexionTambienConEstadoDeError) {
  for (const int estado : {200, 500}) {
    servidor_.olvidar_guion();
    servidor_.responder("GET", "/api/v1/r", Respuesta::cortada(estado, std::string(1000, 'x'), 100));
    const auto r = enviar(cliente_.solicitud(Metodo::get, "/r"));
    ASSERT_FALSE(r) << estado;
    EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>()) << r.error().texto();
  }
}

// --- The reply's size ------------------------------------------------------------------------------

TEST_F(Enviar, UnCuerpoDelTamanoMaximoSeLee) {
  servidor_.responder("GET", "/api/v1/r", Respuesta::generada(200, TAMANO_MAXIMO_RESPUESTA));
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/r"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_TRUE(r->is_null());  // blanks only: not JSON
}

struct CasoGrande {
  const char* nombre;
  Respuesta respuesta;
};

class CuerpoDemasiadoGrande : public Enviar, public ::testing::WithParamInterface<CasoGrande> {};

// A body over the bound fails the request as no connection the moment it is known to be over,
// with nothing more read: neither held whole in memory nor read until the time-out.
TEST_P(CuerpoDemasiadoGrande, FallaSinConexionSinLeerMas) {
  // Short enough that, without the bound, an endless body would end by the time-out rather
  // than by the machine's memory.
  const ClienteApi cliente = cliente_prueba(servidor_.url_base(), [] {
    AjustesPrueba ajustes = ajustes_prueba();
    ajustes.espera_cuerpo = std::chrono::seconds(1);
    return ajustes;
  }());
  servidor_.responder("GET", "/grande", GetParam().respuesta);
  servidor_.responder("GET", "/despues", Respuesta::json(200, "[1]"));

  MedidorMemoria medidor;
  const auto r = enviar(cliente.solicitud(Metodo::get, "/grande"));
  const std::size_t crecimiento = medidor.crecimiento();

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            ErrorApi(ErrorApi::SinConexion{"la respuesta del servidor supera el tamano maximo de 4 MiB"}));
  if (medidor.disponible()) {
    EXPECT_LT(crecimiento, 8 * TAMANO_MAXIMO_RESPUESTA) << "crecio " << (crecimiento >> 20) << " MiB";
  }
  // The connection of the refused reply is not reused: the next request gets its own answer.
  const auto despues = enviar(cliente.solicitud(Metodo::get, "/despues"));
  ASSERT_TRUE(despues) << texto_error(despues);
  EXPECT_EQ(*despues, json::array({1}));
}

INSTANTIATE_TEST_SUITE_P(
    Cuerpos, CuerpoDemasiadoGrande,
    ::testing::Values(CasoGrande{"UnByteDeMas", Respuesta::generada(200, TAMANO_MAXIMO_RESPUESTA + 1)},
                      CasoGrande{"AnunciadoDe256MiB", Respuesta::generada(200, std::uint64_t{256} << 20)},
                      CasoGrande{"AnunciadoDe4GiB", Respuesta::generada(200, std::uint64_t{4} << 30)},
                      CasoGrande{"FragmentadoSinFin", Respuesta::generada(200, 0)},
                      CasoGrande{"ErrorFragmentadoSinFin", Respuesta::generada(500, 0)},
                      CasoGrande{"RedireccionSinFin",
                                 Respuesta::generada(302, 0).con_cabecera("Location", "/x")}),
    [](const auto& info) { return std::string(info.param.nombre); });

TEST(EnviarSinServidor, UnPuertoCerradoEsSinConexion) {
  std::string base;
  {
    ServidorFalso apagado;
    base = apagado.url_base();
  }
  const ClienteApi cliente = cliente_prueba(base);
  const auto r = enviar(cliente.solicitud(Metodo::get, "/x"));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().es<ErrorApi::SinConexion>());
  EXPECT_THAT(r.error().texto(), StartsWith("sin conexion: "));
  EXPECT_GT(r.error().texto().size(), std::string("sin conexion: ").size());
}

// --- Time-outs (short injected waits) ----------------------------------------------------------

AjustesPrueba esperas(std::chrono::milliseconds cabeceras, std::chrono::milliseconds cuerpo) {
  AjustesPrueba ajustes = ajustes_prueba();
  ajustes.espera_cabeceras = cabeceras;
  ajustes.espera_cuerpo = cuerpo;
  return ajustes;
}

using std::chrono::milliseconds;

TEST_F(Enviar, UnServidorQueNuncaRespondeAgotaLaEsperaDeCabeceras) {
  const ClienteApi cliente =
      cliente_prueba(servidor_.url_base(), esperas(milliseconds(300), milliseconds(10000)));
  servidor_.responder("GET", "/lento", Respuesta::retenida(Respuesta::json(200, "{}")));
  const auto inicio = std::chrono::steady_clock::now();
  const auto r = enviar(cliente.solicitud(Metodo::get, "/lento"));
  const auto duracion = std::chrono::steady_clock::now() - inicio;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::SinConexion{"el servidor no respondio a tiempo"}));
  EXPECT_GE(duracion, milliseconds(300));
  EXPECT_LT(duracion, milliseconds(5000));
}

// The headers arrive, then the body stops: the second deadline, counted from the headers.
TEST_F(Enviar, UnCuerpoDetenidoAgotaLaEsperaDeCuerpo) {
  const ClienteApi cliente =
      cliente_prueba(servidor_.url_base(), esperas(milliseconds(10000), milliseconds(300)));
  servidor_.responder("GET", "/a-medias",
                      Respuesta::json(200, R"({"a":)").con_cabecera("Content-Length", "100"));
  const auto r = enviar(cliente.solicitud(Metodo::get, "/a-medias"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            ErrorApi(ErrorApi::SinConexion{"la respuesta del servidor no llego completa a tiempo"}));
}

// Headers that take longer than the body's wait still count only against their own.
TEST_F(Enviar, LasDosEsperasSonIndependientes) {
  const ClienteApi cliente =
      cliente_prueba(servidor_.url_base(), esperas(milliseconds(10000), milliseconds(100)));
  servidor_.responder("GET", "/tarda", Respuesta::json(200, R"({"ok":1})").con_retraso(milliseconds(400)));
  const auto r = enviar(cliente.solicitud(Metodo::get, "/tarda"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"ok", 1}}));
}

// After giving up, the late reply must never be taken for the next request's answer.
// A limit set while a request waits ends it there, whatever its own time-outs; a request sent
// once the limit has passed fails without going out; lifting the limit lets requests go again.
TEST_F(Enviar, UnLimiteDelClienteCortaLaSolicitudEnCursoYLasSiguientes) {
  const ClienteApi cliente =
      cliente_prueba(servidor_.url_base(), esperas(milliseconds(60000), milliseconds(60000)));
  servidor_.responder("GET", "/lento", Respuesta::retenida(Respuesta::json(200, "{}")));
  servidor_.responder("GET", "/rapido", Respuesta::json(200, "[2]"));
  auto en_curso =
      std::async(std::launch::async, [&] { return enviar(cliente.solicitud(Metodo::get, "/lento")); });
  ASSERT_TRUE(servidor_.esperar_solicitudes(1));
  cliente.limitar(std::chrono::steady_clock::now() + milliseconds(200));
  ASSERT_EQ(en_curso.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto r = en_curso.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::SinConexion{"se agoto el plazo para detener el agente"}));

  const auto despues = enviar(cliente.solicitud(Metodo::get, "/rapido"));
  ASSERT_FALSE(despues);
  EXPECT_EQ(servidor_.numero_solicitudes(), 1u);

  cliente.limitar(std::nullopt);
  const auto libre = enviar(cliente.solicitud(Metodo::get, "/rapido"));
  ASSERT_TRUE(libre) << texto_error(libre);
  EXPECT_EQ(*libre, json::array({2}));
}

TEST_F(Enviar, TrasUnaEsperaAgotadaElClienteSigueSirviendo) {
  const ClienteApi cliente =
      cliente_prueba(servidor_.url_base(), esperas(milliseconds(300), milliseconds(300)));
  servidor_.responder("GET", "/lento", Respuesta::retenida(Respuesta::json(200, R"({"de":"lento"})")));
  servidor_.responder("GET", "/rapido", Respuesta::json(200, R"({"de":"rapido"})"));
  ASSERT_FALSE(enviar(cliente.solicitud(Metodo::get, "/lento")));
  servidor_.liberar_retenidas();
  const auto r = enviar(cliente.solicitud(Metodo::get, "/rapido"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"de", "rapido"}}));
}

// --- One client for the whole run ------------------------------------------------------------

TEST_F(Enviar, LasSolicitudesSeguidasReusanLaConexion) {
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(enviar(cliente_.solicitud(Metodo::get, "/x")).has_value());
  EXPECT_EQ(servidor_.numero_solicitudes(), 5u);
  EXPECT_EQ(servidor_.conexiones_aceptadas(), 1u);
}

TEST_F(Enviar, UnaSolicitudMantieneVivoAlClienteQueLaCreo) {
  std::optional<ClienteApi> cliente(cliente_prueba(servidor_.url_base()));
  SolicitudApi solicitud = cliente->solicitud(Metodo::get, "/x");
  cliente.reset();
  EXPECT_TRUE(enviar(std::move(solicitud)).has_value());
}

TEST_F(Enviar, MuchosHilosALaVezRecibenCadaUnoSuRespuesta) {
  servidor_.manejar_resto([](const Solicitud& s) {
    return Respuesta::json(200, json({{"ruta", s.ruta()}}).dump());
  });
  constexpr int hilos = 8;
  constexpr int por_hilo = 15;
  std::atomic<int> correctas{0};
  std::vector<std::thread> trabajadores;
  for (int h = 0; h < hilos; ++h) {
    trabajadores.emplace_back([&, h] {
      for (int i = 0; i < por_hilo; ++i) {
        const std::string ruta = "/h" + std::to_string(h) + "/" + std::to_string(i);
        const auto r = enviar(con_json(cliente_.solicitud(Metodo::post, ruta), json{{"i", i}}));
        if (r && *r == json({{"ruta", "/api/v1" + ruta}})) ++correctas;
      }
    });
  }
  for (auto& t : trabajadores) t.join();
  EXPECT_EQ(correctas.load(), hilos * por_hilo);
  // Connections are reused: at most one per request running at the same time.
  EXPECT_LE(servidor_.conexiones_aceptadas(), static_cast<std::size_t>(hilos));
}

}  // namespace
}  // namespace agente::pruebas
