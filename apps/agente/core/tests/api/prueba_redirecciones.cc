// Redirects: followed up to 10 in a row, checked hop by hop (plain http only to this machine,
// Authorization only to the first request's origin).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/cliente_api.h"
#include "ayudas_api.h"
#include "soporte/servidor_falso.h"

namespace agente::pruebas {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// Fixture with one fake server and a client whose base is that server. servidor_ is declared
// first, so it exists before cliente_ takes its URL.
class Redirecciones : public ::testing::Test {
 protected:
  Redirecciones() : cliente_(cliente_prueba(servidor_.url_base())) {}

  ServidorFalso servidor_;
  ClienteApi cliente_;
};

// For one redirect status: the method the second request must use, and whether it keeps the JSON
// body and its Content-Type.
struct CasoMetodo {
  int estado;
  const char* metodo_final;
  bool conserva_cuerpo;
};

// Combines the Redirecciones fixture with the parameter table of redirect statuses.
class MetodoTrasRedireccion : public Redirecciones, public ::testing::WithParamInterface<CasoMetodo> {};

// The POST carries a token and a JSON body. The redirect target is a relative path, so it stays on
// the same origin and Authorization must survive whatever the status.
TEST_P(MetodoTrasRedireccion, SigueLasReglasDeLosNavegadores) {
  const CasoMetodo& caso = GetParam();
  servidor_.responder("POST", "/origen", Respuesta::redireccion(caso.estado, "/destino"));
  servidor_.responder(caso.metodo_final, "/destino", Respuesta::json(200, R"({"llego":true})"));
  const auto r =
      enviar(con_json(con_token(cliente_.solicitud(Metodo::post, "/origen"), "t"), json{{"a", 1}}));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"llego", true}}));
  const auto solicitudes = servidor_.solicitudes();
  ASSERT_EQ(solicitudes.size(), 2u);
  const Solicitud& destino = solicitudes[1];
  EXPECT_EQ(destino.metodo, caso.metodo_final);
  EXPECT_EQ(destino.cabeceras.valor("Authorization"), "Agent t");  // same origin
  if (caso.conserva_cuerpo) {
    EXPECT_EQ(destino.cuerpo, R"({"a":1})");
    EXPECT_EQ(destino.cabeceras.valor("Content-Type"), "application/json");
  } else {
    EXPECT_EQ(destino.cuerpo, "");
    EXPECT_FALSE(destino.cabeceras.contiene("Content-Type"));
  }
}

// 301, 302 and 303 turn the POST into a GET with no body and no Content-Type, while 307 and 308
// repeat it unchanged. The status number names each test.
INSTANTIATE_TEST_SUITE_P(Estados, MetodoTrasRedireccion,
                         ::testing::Values(CasoMetodo{301, "GET", false}, CasoMetodo{302, "GET", false},
                                           CasoMetodo{303, "GET", false}, CasoMetodo{307, "POST", true},
                                           CasoMetodo{308, "POST", true}),
                         [](const auto& info) { return std::to_string(info.param.estado); });

// /salto/N redirects to /salto/N-1; /salto/0 answers.
void guion_de_saltos(ServidorFalso& servidor) {
  // Reads N from the path after "/salto/". For example, /salto/2 redirects to /salto/1, which
  // redirects to /salto/0, which answers: three requests in all.
  servidor.manejar_resto([](const Solicitud& s) {
    const int n = std::stoi(s.ruta().substr(std::string("/salto/").size()));
    if (n == 0) return Respuesta::json(200, R"({"fin":true})");
    return Respuesta::redireccion(302, "/salto/" + std::to_string(n - 1));
  });
}

// Ten redirects in a row are within the limit: the ten redirects plus the final answer make 11
// requests.
TEST_F(Redirecciones, DiezSeguidasSeSiguen) {
  guion_de_saltos(servidor_);
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/salto/10"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"fin", true}}));
  EXPECT_EQ(servidor_.numero_solicitudes(), 11u);
}

// One more hop exceeds the limit. The client stops after receiving the eleventh redirect, so the
// server still sees exactly 11 requests, and the failure is SinConexion with a fixed text.
TEST_F(Redirecciones, OnceSeguidasFallan) {
  guion_de_saltos(servidor_);
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/salto/11"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::SinConexion{"demasiadas redirecciones (mas de 10)"}));
  EXPECT_EQ(servidor_.numero_solicitudes(), 11u);  // the 11th redirect is not followed
}

// A 307 pointing back to itself is stopped by the same limit, again after 11 requests, rather than
// looping forever.
TEST_F(Redirecciones, UnBucleTermina) {
  servidor_.responder("GET", "/bucle", Respuesta::redireccion(307, servidor_.url("/bucle")));
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/bucle"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>());
  EXPECT_EQ(servidor_.numero_solicitudes(), 11u);
}

// A 302 without Location is not followed; it is handed back as an ordinary response, and its JSON
// body becomes the result.
TEST_F(Redirecciones, UnaRedireccionSinLocationEsLaRespuesta) {
  servidor_.responder("GET", "/x", Respuesta::json(302, R"({"sin":"destino"})"));
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/x"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"sin", "destino"}}));
}

// 300 is not among the followed statuses, even with a Location header, so its body [1] is the
// result and only one request is made.
TEST_F(Redirecciones, Un300ConLocationNoSeSigue) {
  servidor_.responder("GET", "/x", Respuesta::json(300, "[1]").con_cabecera("Location", "/y"));
  const auto r = enviar(cliente_.solicitud(Metodo::get, "/x"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json::array({1}));
  EXPECT_EQ(servidor_.numero_solicitudes(), 1u);
}

// --- Authorization stays with its origin -----------------------------------------------------------

TEST_F(Redirecciones, AutorizacionNuncaVaAOtroHost) {
  // The path is servidor_ /inicio, then otro /intermedio, then servidor_ /final. On the foreign
  // hop only Authorization is removed; X-Tenant and Accept still go along.
  ServidorFalso otro;
  otro.manejar_resto([&](const Solicitud&) { return Respuesta::redireccion(302, servidor_.url("/final")); });
  servidor_.responder("GET", "/inicio", Respuesta::redireccion(302, otro.url("/intermedio")));
  servidor_.responder("GET", "/final", Respuesta::json(200, "{}"));
  const auto r =
      enviar(con_tenant(con_token(cliente_.solicitud(Metodo::get, "/inicio"), "secreto"), "pruebas"));
  ASSERT_TRUE(r) << texto_error(r);

  ASSERT_EQ(otro.numero_solicitudes(), 1u);
  const Solicitud intermedio = otro.solicitudes()[0];
  EXPECT_FALSE(intermedio.cabeceras.contiene("Authorization"));
  EXPECT_EQ(intermedio.cabeceras.valor("X-Tenant"), "pruebas");
  EXPECT_EQ(intermedio.cabeceras.valor("Accept"), "*/*");
  // Back at the first origin, the credential is the first origin's own again.
  ASSERT_EQ(servidor_.numero_solicitudes(), 2u);
  EXPECT_EQ(servidor_.solicitudes()[1].cabeceras.valor("Authorization"), "Agent secreto");
}

// 127.0.0.1 and localhost are one machine but two hosts.
TEST_F(Redirecciones, LocalhostEsOtroHostQue127) {
  // The same server and port, reached by the name "localhost", count as a different origin, so the
  // token goes only with the first request.
  const std::string por_nombre = "http://localhost:" + std::to_string(servidor_.puerto()) + "/final";
  servidor_.responder("GET", "/inicio", Respuesta::redireccion(301, por_nombre));
  servidor_.responder("GET", "/final", Respuesta::json(200, "{}"));
  const auto r = enviar(con_token(cliente_.solicitud(Metodo::get, "/inicio"), "secreto"));
  ASSERT_TRUE(r) << texto_error(r);
  ASSERT_EQ(servidor_.numero_solicitudes(), 2u);
  EXPECT_EQ(servidor_.solicitudes()[0].cabeceras.valor("Authorization"), "Agent secreto");
  EXPECT_FALSE(servidor_.solicitudes()[1].cabeceras.contiene("Authorization"));
}

// Only the origin that received the token can revoke it.
TEST_F(Redirecciones, UnaRevocacionDeOtroOrigenNoCuenta) {
  // otro answers 401 with the revocation code, but it never received the token, so the result
  // stays a plain Http error instead of Revocado.
  ServidorFalso otro;
  otro.manejar_resto([](const Solicitud&) {
    return Respuesta::json(401, R"({"error":{"code":"AGENTE_REVOCADO","message":"no"}})");
  });
  servidor_.responder("GET", "/inicio", Respuesta::redireccion(307, otro.url("/inicio")));
  const auto r = enviar(con_token(cliente_.solicitud(Metodo::get, "/inicio"), "secreto"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::Http{401, "AGENTE_REVOCADO", "no"}));
  ASSERT_EQ(otro.numero_solicitudes(), 1u);
  EXPECT_FALSE(otro.solicitudes()[0].cabeceras.contiene("Authorization"));
}

// Back at the first origin, the token is carried again, and so its word counts again.
TEST_F(Redirecciones, UnaRevocacionDelOrigenTrasOtroOrigenCuenta) {
  // The path is servidor_, then otro, then back to servidor_ /final. There the token is sent
  // again, so the same 401 with the revocation code becomes Revocado.
  ServidorFalso otro;
  otro.manejar_resto([&](const Solicitud&) { return Respuesta::redireccion(307, servidor_.url("/final")); });
  servidor_.responder("GET", "/inicio", Respuesta::redireccion(307, otro.url("/intermedio")));
  servidor_.responder("GET", "/final",
                      Respuesta::json(401, R"({"error":{"code":"AGENTE_REVOCADO","message":"no"}})"));
  const auto r = enviar(con_token(cliente_.solicitud(Metodo::get, "/inicio"), "secreto"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::Revocado>()) << r.error().texto();
}

// --- Where a redirect may lead -------------------------------------------------------------------

struct CasoDestino {
  // Generated test's name.
  const char* nombre;
  // The Location sent in the redirect.
  std::string destino;
  // A part that the error text must contain.
  const char* texto;
};

// Combines the Redirecciones fixture with the table of forbidden redirect targets.
class DestinoProhibido : public Redirecciones, public ::testing::WithParamInterface<CasoDestino> {};

// The redirect is rejected before any request is made to its target, so the server counts only the
// first request. The rejection is reported as SinConexion.
TEST_P(DestinoProhibido, NoSeSigue) {
  servidor_.responder("GET", "/x", Respuesta::redireccion(302, GetParam().destino));
  const auto r = enviar(con_token(cliente_.solicitud(Metodo::get, "/x"), "secreto"));
  ASSERT_FALSE(r);
  ASSERT_TRUE(r.error().es<ErrorApi::SinConexion>());
  EXPECT_THAT(r.error().texto(), HasSubstr(GetParam().texto));
  EXPECT_EQ(servidor_.numero_solicitudes(), 1u);
}

// 127.0.0.2 is this machine too, but not one of the three names plain http is allowed for;
// nothing listens there, so a followed redirect would fail differently.
INSTANTIATE_TEST_SUITE_P(Destinos, DestinoProhibido,
                         ::testing::Values(CasoDestino{"HttpAOtraMaquina", "http://127.0.0.2:9/x",
                                                       "redireccion no permitida a http://127.0.0.2"},
                                           CasoDestino{"HttpPorNombre", "http://ejemplo.invalid/x",
                                                       "redireccion no permitida a http://ejemplo.invalid"},
                                           CasoDestino{"Ftp", "ftp://127.0.0.1/x", "no permitida"},
                                           CasoDestino{"Archivo", "file:///etc/passwd", "no permitida"}),
                         [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace agente::pruebas
