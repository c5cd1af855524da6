// enviar over TLS against the in-process fake server and its throwaway CA (native build; the
// Windows build checks the same against the native server, prueba_api_externo.cc).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/cliente_api.h"
#include "ayudas_api.h"
#include "soporte/ca_pruebas.h"
#include "soporte/servidor_falso.h"

namespace agente::pruebas {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// Copies the shared test settings and replaces only the trusted roots with ca_pem, so each test
// chooses which CA the client believes.
AjustesPrueba con_ca(const std::string& ca_pem) {
  AjustesPrueba ajustes = ajustes_prueba();
  ajustes.raices_pem = ca_pem;
  return ajustes;
}

class Tls : public ::testing::Test {
 protected:
  // The server presents the throwaway CA's certificate, and any request no test routes gets 200
  // with {"tls":true}.
  Tls() : servidor_(ca_pruebas().opciones_servidor()) {
    servidor_.manejar_resto([](const Solicitud&) { return Respuesta::json(200, R"({"tls":true})"); });
  }
  ServidorFalso servidor_;
};

TEST_F(Tls, ConLaCaDePruebaResponde) {
  const ClienteApi cliente = cliente_prueba(servidor_.url("/api/v1"), con_ca(ca_pruebas().ca_pem));
  // Three requests from one client; the accepted-connections check after the loop shows they all
  // reused one TLS connection instead of handshaking each time.
  for (int i = 0; i < 3; ++i) {
    const auto r = enviar(con_token(cliente.solicitud(Metodo::get, "/politica"), "t"));
    ASSERT_TRUE(r) << texto_error(r);
    EXPECT_EQ(*r, json({{"tls", true}}));
  }
  // One handshake, one connection for all three.
  EXPECT_EQ(servidor_.conexiones_aceptadas(), 1u);
}

TEST_F(Tls, OtraCaNoValidaAlServidor) {
  // This CA did not sign the server's certificate, so verification fails in the handshake: the
  // error is SinConexion and no request ever reaches the server.
  const ClienteApi cliente = cliente_prueba(servidor_.url_base(), con_ca(otra_ca_pruebas().ca_pem));
  const auto r = enviar(cliente.solicitud(Metodo::get, "/x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>()) << r.error().texto();
  EXPECT_EQ(servidor_.numero_solicitudes(), 0u);
}

// The program's own client trusts the built-in public roots only.
TEST_F(Tls, LasRaicesIncorporadasNoConfianEnUnaCaPrivada) {
  // Built without AjustesPrueba, so no raices_pem is supplied; zero requests on the server shows
  // the refusal came before any HTTP was sent.
  auto cliente = ClienteApi::nuevo(servidor_.url_base(), "0.1.0", "windows");
  ASSERT_TRUE(cliente);
  const auto r = enviar(cliente->solicitud(Metodo::get, "/x"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>());
  EXPECT_EQ(servidor_.numero_solicitudes(), 0u);
}

// A development server on this machine may send https on to plain http here.
TEST_F(Tls, RedireccionAHttpLocalSeSigue) {
  // A second fake server on plain http is the redirect target; a 302 on the TLS server points at
  // it.
  ServidorFalso plano;
  plano.responder("GET", "/fin", Respuesta::json(200, R"({"plano":true})"));
  servidor_.responder("GET", "/x", Respuesta::redireccion(302, plano.url("/fin")));
  const ClienteApi cliente = cliente_prueba(servidor_.url_base(), con_ca(ca_pruebas().ca_pem));
  // The token is attached only so the test can check that it is not carried to the plain server,
  // which differs in scheme and port.
  const auto r = enviar(con_token(cliente.solicitud(Metodo::get, "/x"), "secreto"));
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"plano", true}}));
  ASSERT_EQ(plano.numero_solicitudes(), 1u);
  // Another scheme, host and port: another origin.
  EXPECT_FALSE(plano.solicitudes()[0].cabeceras.contiene("Authorization"));
}

TEST_F(Tls, RedireccionAHttpDeOtraMaquinaSeRechaza) {
  // The target is plain http on a host other than the server's; the client refuses it, and the
  // error text names the refused target.
  servidor_.responder("GET", "/x", Respuesta::redireccion(301, "http://127.0.0.2:9/robar"));
  const ClienteApi cliente = cliente_prueba(servidor_.url_base(), con_ca(ca_pruebas().ca_pem));
  const auto r = enviar(con_token(cliente.solicitud(Metodo::get, "/x"), "secreto"));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().texto(), HasSubstr("redireccion no permitida a http://127.0.0.2"));
}

TEST_F(Tls, UnaEsperaAgotadaTambienSobreTls) {
  AjustesPrueba ajustes = con_ca(ca_pruebas().ca_pem);
  // Headers must arrive within 300 ms, while Respuesta::retenida keeps the server from answering,
  // so the wait runs out and is reported as SinConexion with the timeout text.
  ajustes.espera_cabeceras = std::chrono::milliseconds(300);
  servidor_.responder("GET", "/lento", Respuesta::retenida());
  const ClienteApi cliente = cliente_prueba(servidor_.url_base(), ajustes);
  const auto r = enviar(cliente.solicitud(Metodo::get, "/lento"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::SinConexion{"el servidor no respondio a tiempo"}));
}

}  // namespace
}  // namespace agente::pruebas
