// Proxies from the environment variables alone (both builds): which variable wins, and that the
// chosen proxy really carries the request. The fake server plays the proxy here; a real one
// (tinyproxy) is in prueba_tinyproxy.cc.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "api/cliente_api.h"
#include "api/entorno.h"
#include "api/proxy_entorno.h"
#include "ayudas_api.h"
#include "entorno_prueba.h"
#include "soporte/servidor_falso.h"

namespace agente::pruebas {
namespace {

using json = nlohmann::json;

// --- Which variable ------------------------------------------------------------------------------

struct CasoEleccion {
  // Generated test's name.
  const char* nombre;
  // Scheme of the request being sent; it decides which of the scheme-specific variables applies.
  const char* esquema;
  // Only these variables exist for the case; lector_de reads from this map, not from the process
  // environment.
  Entorno entorno;
  // The expected {proxy, bypass list}. An empty proxy means a direct connection.
  ProxyElegido esperado;
};

// Empty parameterized fixture for the table of environment cases below.
class EleccionDeProxy : public ::testing::TestWithParam<CasoEleccion> {};

// Drives elegir_proxy purely from the table, so no real environment variable is touched.
TEST_P(EleccionDeProxy, SigueElOrdenFijo) {
  EXPECT_EQ(elegir_proxy(GetParam().esquema, lector_de(GetParam().entorno)), GetParam().esperado);
}

// The order these rows fix: for the request's scheme, the lowercase variable, then the uppercase
// one, then all_proxy, then ALL_PROXY. An empty value counts as unset. REQUEST_METHOD, even when
// empty, disables both HTTP proxy variables only, leaving the ALL variables and https alone.
// no_proxy is preferred to NO_PROXY and is returned even when no proxy is chosen.
INSTANTIATE_TEST_SUITE_P(
    Casos, EleccionDeProxy,
    ::testing::Values(
        CasoEleccion{"Nada", "https", {}, {"", ""}},
        CasoEleccion{"HttpsMayusculas", "https", {{"HTTPS_PROXY", "http://p:1"}}, {"http://p:1", ""}},
        CasoEleccion{"HttpsMinusculas", "https", {{"https_proxy", "http://p:1"}}, {"http://p:1", ""}},
        CasoEleccion{"MinusculasPrimero",
                     "https",
                     {{"https_proxy", "http://min:1"}, {"HTTPS_PROXY", "http://may:1"}},
                     {"http://min:1", ""}},
        CasoEleccion{"MinusculaVaciaNoCuenta",
                     "https",
                     {{"https_proxy", ""}, {"HTTPS_PROXY", "http://may:1"}},
                     {"http://may:1", ""}},
        CasoEleccion{"HttpProxyNoSirveAHttps", "https", {{"HTTP_PROXY", "http://p:1"}}, {"", ""}},
        CasoEleccion{"HttpsProxyNoSirveAHttp", "http", {{"HTTPS_PROXY", "http://p:1"}}, {"", ""}},
        CasoEleccion{"HttpMayusculas", "http", {{"HTTP_PROXY", "http://p:1"}}, {"http://p:1", ""}},
        CasoEleccion{"HttpMinusculasPrimero",
                     "http",
                     {{"http_proxy", "http://min:1"}, {"HTTP_PROXY", "http://may:1"}},
                     {"http://min:1", ""}},
        CasoEleccion{"AllProxyDeRespaldo", "https", {{"ALL_PROXY", "socks5://s:1"}}, {"socks5://s:1", ""}},
        CasoEleccion{"AllProxyMinusculasPrimero",
                     "http",
                     {{"all_proxy", "http://min:1"}, {"ALL_PROXY", "http://may:1"}},
                     {"http://min:1", ""}},
        CasoEleccion{"EspecificoAntesQueAll",
                     "https",
                     {{"ALL_PROXY", "http://all:1"}, {"HTTPS_PROXY", "http://s:1"}},
                     {"http://s:1", ""}},
        // A CGI's HTTP_PROXY may come from a client's "Proxy:" header.
        CasoEleccion{
            "RequestMethodAnulaHttpProxy",
            "http",
            {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://malo:1"}, {"http_proxy", "http://malo:2"}},
            {"", ""}},
        CasoEleccion{"RequestMethodVacioTambien",
                     "http",
                     {{"REQUEST_METHOD", ""}, {"HTTP_PROXY", "http://malo:1"}},
                     {"", ""}},
        CasoEleccion{
            "RequestMethodDejaAll",
            "http",
            {{"REQUEST_METHOD", "GET"}, {"HTTP_PROXY", "http://malo:1"}, {"ALL_PROXY", "http://all:1"}},
            {"http://all:1", ""}},
        CasoEleccion{"RequestMethodNoTocaHttps",
                     "https",
                     {{"REQUEST_METHOD", "GET"}, {"HTTPS_PROXY", "http://s:1"}},
                     {"http://s:1", ""}},
        CasoEleccion{"NoProxyMayusculas",
                     "https",
                     {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "localhost,.ejemplo"}},
                     {"http://s:1", "localhost,.ejemplo"}},
        CasoEleccion{
            "NoProxyMinusculasPrimero", "https", {{"no_proxy", "min"}, {"NO_PROXY", "may"}}, {"", "min"}}),
    [](const auto& info) { return std::string(info.param.nombre); });

// The reader the client uses by default, on this platform's own environment.
TEST(LeerVariableEntorno, DistingueAusenteDeVacia) {
  // A name unlikely to be set by anything else. A non-ASCII value and a 5000-character value must
  // both come back byte for byte, and a variable removed with nullopt must read as absent, not as
  // an empty string.
  const std::string nombre = "ZELVO_PRUEBA_API_VARIABLE";
  ASSERT_TRUE(fijar_variable_entorno(nombre, "http://proxy.ejemplo:3128/ñ"));
  EXPECT_EQ(leer_variable_entorno(nombre), "http://proxy.ejemplo:3128/ñ");
  ASSERT_TRUE(fijar_variable_entorno(nombre, std::nullopt));
  EXPECT_EQ(leer_variable_entorno(nombre), std::nullopt);
  const std::string largo(5000, 'x');
  ASSERT_TRUE(fijar_variable_entorno(nombre, largo));
  EXPECT_EQ(leer_variable_entorno(nombre), largo);
  // Removes the variable again so that later tests do not see it.
  ASSERT_TRUE(fijar_variable_entorno(nombre, std::nullopt));
}

// --- The fake server as the proxy -------------------------------------------------------------------

class ProxyFalso : public ::testing::Test {
 protected:
  // Each server answers every request with a body naming itself, so the result tells which one
  // actually carried the request.
  ProxyFalso() {
    destino_.manejar_resto([](const Solicitud&) { return Respuesta::json(200, R"({"de":"destino"})"); });
    proxy_.manejar_resto([](const Solicitud&) { return Respuesta::json(200, R"({"de":"proxy"})"); });
  }

  // Builds a client for base whose settings read only the given variables, then sends GET /x?y=1
  // with the token "secreto". The query string is part of the path so the tests can check the
  // proxied target carries it.
  Resultado<json> pedir(const std::string& base, Entorno entorno) {
    const ClienteApi cliente = cliente_prueba(base, ajustes_prueba(std::move(entorno)));
    return enviar(con_token(cliente.solicitud(Metodo::get, "/x?y=1"), "secreto"));
  }

  // The server goes out of scope on return; the tests use its URL as an address where connecting
  // fails.
  static std::string puerto_cerrado() {
    ServidorFalso apagado;
    return apagado.url_base();
  }

  // The real target of each request; its counters show whether it was reached directly.
  ServidorFalso destino_;
  // Stands in for the proxy; it records the request target it receives.
  ServidorFalso proxy_;
};

// Through an HTTP proxy the request goes entirely to the proxy, with the absolute URL of the
// destination, query included, as its target. The destination itself is never contacted.
TEST_F(ProxyFalso, HttpProxyLlevaLaSolicitudEnteraAlProxy) {
  const auto r = pedir(destino_.url_base(), {{"HTTP_PROXY", proxy_.url_base()}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"de", "proxy"}}));
  ASSERT_EQ(proxy_.numero_solicitudes(), 1u);
  EXPECT_EQ(proxy_.solicitudes()[0].destino, destino_.url("/x?y=1"));
  EXPECT_EQ(destino_.numero_solicitudes(), 0u);
}

// The uppercase variable points at a closed port, so success alone proves the lowercase one was
// used.
TEST_F(ProxyFalso, LaMinusculaGanaALaMayuscula) {
  const auto r =
      pedir(destino_.url_base(), {{"http_proxy", proxy_.url_base()}, {"HTTP_PROXY", puerto_cerrado()}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(proxy_.numero_solicitudes(), 1u);
}

// Both HTTP proxy variables point at a live proxy, yet REQUEST_METHOD makes the client go straight
// to the destination.
TEST_F(ProxyFalso, ConRequestMethodSeVaDirecto) {
  const auto r = pedir(
      destino_.url_base(),
      {{"REQUEST_METHOD", "POST"}, {"HTTP_PROXY", proxy_.url_base()}, {"http_proxy", proxy_.url_base()}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"de", "destino"}}));
  EXPECT_EQ(proxy_.numero_solicitudes(), 0u);
}

// The proxy is a closed port, so success means an entry of the bypass list matched the
// destination's host, while the other entry did not get in the way.
TEST_F(ProxyFalso, NoProxyEvitaElProxy) {
  const auto r = pedir(destino_.url_base(),
                       {{"HTTP_PROXY", puerto_cerrado()}, {"NO_PROXY", "ejemplo.invalid,127.0.0.1"}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"de", "destino"}}));
}

// ALL_PROXY serves plain http when nothing more specific is set. When that proxy is down, the
// client reports SinConexion and does not fall back to a direct connection.
TEST_F(ProxyFalso, UnProxyCaidoEsSinConexion) {
  const auto r = pedir(destino_.url_base(), {{"ALL_PROXY", puerto_cerrado()}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>());
  EXPECT_EQ(destino_.numero_solicitudes(), 0u);
}

// https goes through a CONNECT tunnel; the request's own headers stay inside it.
TEST_F(ProxyFalso, HttpsPideUnTunelSinLasCabecerasDeLaSolicitud) {
  // The proxy refuses the tunnel with 403. That refusal must surface as SinConexion rather than as
  // an Http error, and the CONNECT it received must not carry the token.
  proxy_.responder("CONNECT", "localhost:1", Respuesta::texto(403, "no"));
  const auto r = pedir("https://localhost:1", {{"HTTPS_PROXY", proxy_.url_base()}});
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>());
  ASSERT_EQ(proxy_.numero_solicitudes(), 1u);
  const Solicitud connect = proxy_.solicitudes()[0];
  EXPECT_EQ(connect.metodo, "CONNECT");
  EXPECT_EQ(connect.destino, "localhost:1");
  EXPECT_FALSE(connect.cabeceras.contiene("Authorization"));
}

// HTTP_PROXY is ignored for https, so the client tries localhost:1 directly; that fails, and the
// proxy records nothing.
TEST_F(ProxyFalso, HttpProxyNoSirveAHttps) {
  const auto r = pedir("https://localhost:1", {{"HTTP_PROXY", proxy_.url_base()}});
  ASSERT_FALSE(r);
  EXPECT_EQ(proxy_.numero_solicitudes(), 0u);
}

// The proxy is chosen again for each hop: the first one bypasses it, the redirect's does not.
TEST_F(ProxyFalso, CadaSaltoEligeSuProxy) {
  // inicio is reached by the name "localhost", which NO_PROXY matches. Its redirect points at
  // destino_'s URL, which the list does not match, so the second hop goes through the proxy; the
  // proxy's answer is therefore the final body.
  ServidorFalso inicio;
  inicio.responder("GET", "/x", Respuesta::redireccion(302, destino_.url("/fin")));
  const std::string base = "http://localhost:" + std::to_string(inicio.puerto());
  const auto r = pedir(base, {{"HTTP_PROXY", proxy_.url_base()}, {"NO_PROXY", "localhost"}});
  ASSERT_TRUE(r) << texto_error(r);
  EXPECT_EQ(*r, json({{"de", "proxy"}}));
  EXPECT_EQ(inicio.numero_solicitudes(), 1u);
  ASSERT_EQ(proxy_.numero_solicitudes(), 1u);
  EXPECT_EQ(proxy_.solicitudes()[0].destino, destino_.url("/fin"));
  EXPECT_EQ(destino_.numero_solicitudes(), 0u);
}

}  // namespace
}  // namespace agente::pruebas
