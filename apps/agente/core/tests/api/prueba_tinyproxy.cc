// Through a real proxy (tinyproxy, native build): a CONNECT tunnel for https, a forwarded
// request for plain http, and the bypass list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/cliente_api.h"
#include "ayudas_api.h"
#include "soporte/ca_pruebas.h"
#include "soporte/servidor_falso.h"
#include "tinyproxy_pruebas.h"

namespace agente::pruebas {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// tls_ serves https with the test CA's certificate. proxy_ is given tls_'s port; members are built
// in declaration order, so tls_ already exists when proxy_'s initializer reads it.
class ConTinyproxy : public ::testing::Test {
 protected:
  ConTinyproxy() : tls_(ca_pruebas().opciones_servidor()), proxy_({tls_.puerto()}) {
    tls_.manejar_resto([](const Solicitud&) { return Respuesta::json(200, R"({"de":"tls"})"); });
    plano_.manejar_resto([](const Solicitud&) { return Respuesta::json(200, R"({"de":"plano"})"); });
  }

  // The test CA is added as the trusted roots so that the TLS connection to tls_ verifies. Each
  // request is GET /api/v1/politica with the token "secreto".
  Resultado<json> pedir(const std::string& base, Entorno entorno) {
    AjustesPrueba ajustes = ajustes_prueba(std::move(entorno));
    ajustes.raices_pem = ca_pruebas().ca_pem;
    const ClienteApi cliente = cliente_prueba(base, ajustes);
    return enviar(con_token(cliente.solicitud(Metodo::get, "/api/v1/politica"), "secreto"));
  }

  // The CONNECT line expected in tinyproxy's log for a tunnel to tls_.
  std::string connect_al_tls() const { return "CONNECT localhost:" + std::to_string(tls_.puerto()); }

  ServidorFalso tls_;
  ServidorFalso plano_;
  Tinyproxy proxy_;
};

// The proxy's log shows the tunnel, yet Authorization still reaches the TLS server inside that
// tunnel.
TEST_F(ConTinyproxy, HttpsPasaPorUnTunel) {
  const auto r = pedir(tls_.url_base(), {{"HTTPS_PROXY", proxy_.url()}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"de", "tls"}}));
  EXPECT_THAT(proxy_.registro(), HasSubstr(connect_al_tls()));
  ASSERT_EQ(tls_.numero_solicitudes(), 1u);
  EXPECT_EQ(tls_.solicitudes()[0].cabeceras.valor("Authorization"), "Agent secreto");
}

// The uppercase variable points at a port where nothing answers, so the logged CONNECT proves the
// lowercase variable won.
TEST_F(ConTinyproxy, LaVariableEnMinusculasGana) {
  const auto r =
      pedir(tls_.url_base(), {{"https_proxy", proxy_.url()}, {"HTTPS_PROXY", "http://127.0.0.1:1"}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_THAT(proxy_.registro(), HasSubstr(connect_al_tls()));
}

// For plain http, tinyproxy forwards the request itself; the Via header it adds shows the request
// passed through it.
TEST_F(ConTinyproxy, HttpSeReenviaPorElProxy) {
  const auto r = pedir(plano_.url_base(), {{"http_proxy", proxy_.url()}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"de", "plano"}}));
  ASSERT_EQ(plano_.numero_solicitudes(), 1u);
  EXPECT_THAT(plano_.solicitudes()[0].cabeceras.valor("Via"), HasSubstr("tinyproxy"));
}

// The space after the comma in the list must not stop the "localhost" entry from matching. The
// proxy's log must show no request at all, and tls_ is reached directly.
TEST_F(ConTinyproxy, NoProxyLlegaDirecto) {
  const auto r =
      pedir(tls_.url_base(), {{"HTTPS_PROXY", proxy_.url()}, {"NO_PROXY", "ejemplo.invalid, localhost"}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_THAT(proxy_.registro(), Not(HasSubstr("Request (file descriptor")));
  EXPECT_EQ(tls_.numero_solicitudes(), 1u);
}

// REQUEST_METHOD makes the client ignore HTTP_PROXY, so the request arrives without the Via header
// that tinyproxy would add.
TEST_F(ConTinyproxy, ConRequestMethodHttpNoUsaElProxy) {
  const auto r = pedir(plano_.url_base(), {{"HTTP_PROXY", proxy_.url()}, {"REQUEST_METHOD", "GET"}});
  ASSERT_TRUE(r) << texto_error(r);
  ASSERT_EQ(plano_.numero_solicitudes(), 1u);
  EXPECT_FALSE(plano_.solicitudes()[0].cabeceras.contiene("Via"));
}

}  // namespace
}  // namespace agente::pruebas
