// enviar over TLS with whatever TLS library this build's curl uses (OpenSSL natively, Schannel
// under Wine), against the standalone fake server. Runs only under
// scripts/con-servidor.sh SERVER --tls -- ...
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "api/ajustes_prueba.h"
#include "api/cliente_api.h"

namespace agente {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
using std::chrono::milliseconds;

std::string entorno(const char* nombre) {
  const char* valor = std::getenv(nombre);
  return valor ? valor : "";
}

class ApiExterna : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string puerto = entorno("ZELVO_PRUEBA_PUERTO");
    ca_ = entorno("ZELVO_PRUEBA_CA_PEM");
    otra_ca_ = entorno("ZELVO_PRUEBA_OTRA_CA_PEM");
    ASSERT_FALSE(puerto.empty() || ca_.empty() || otra_ca_.empty())
        << "run this through scripts/con-servidor.sh SERVER --tls -- ...";
    base_ = "https://localhost:" + puerto;
  }

  ClienteApi cliente(const std::string& ca, milliseconds espera = milliseconds(10000)) const {
    AjustesPrueba ajustes;
    ajustes.raices_pem = ca;
    ajustes.espera_cabeceras = espera;
    ajustes.espera_cuerpo = espera;
    // The machine's proxy variables stay out of it.
    ajustes.entorno = [](std::string_view) { return std::nullopt; };
    auto creado = ClienteApi::nuevo(base_, "0.1.0", "windows", ajustes);
    if (!creado) throw std::runtime_error(creado.error().texto());
    return std::move(*creado);
  }

  std::string base_;
  std::string ca_;
  std::string otra_ca_;
};

TEST_F(ApiExterna, GetYPostJson) {
  const ClienteApi api = cliente(ca_);
  const auto hola = enviar(api.solicitud(Metodo::get, "/hola"));
  ASSERT_TRUE(hola) << hola.error().texto();
  EXPECT_TRUE(hola->is_null());  // "hola" is no JSON

  const json cuerpo = {{"nombre", "Ñuñoa"}, {"n", 3}};
  const auto eco = enviar(con_json(con_token(api.solicitud(Metodo::post, "/eco"), "t"), cuerpo));
  ASSERT_TRUE(eco) << eco.error().texto();
  EXPECT_EQ(*eco, cuerpo);
}

TEST_F(ApiExterna, RevocadoSobreTls) {
  const auto r = enviar(con_token(cliente(ca_).solicitud(Metodo::get, "/revocado"), "t"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::Revocado{}));
}

TEST_F(ApiExterna, OtraCaNoValidaAlServidor) {
  const auto r = enviar(cliente(otra_ca_).solicitud(Metodo::get, "/hola"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>()) << r.error().texto();
}

TEST_F(ApiExterna, LasRaicesIncorporadasNoConfianEnUnaCaPrivada) {
  auto api = ClienteApi::nuevo(base_, "0.1.0", "windows");
  ASSERT_TRUE(api);
  const auto r = enviar(api->solicitud(Metodo::get, "/hola"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().es<ErrorApi::SinConexion>()) << r.error().texto();
}

TEST_F(ApiExterna, EsperaDeCabecerasAgotada) {
  const auto r = enviar(cliente(ca_, milliseconds(500)).solicitud(Metodo::get, "/retenida"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ErrorApi(ErrorApi::SinConexion{"el servidor no respondio a tiempo"}));
}

TEST_F(ApiExterna, EsperaDeCuerpoAgotada) {
  const auto r = enviar(cliente(ca_, milliseconds(500)).solicitud(Metodo::get, "/cuerpo-detenido"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            ErrorApi(ErrorApi::SinConexion{"la respuesta del servidor no llego completa a tiempo"}));
}

TEST_F(ApiExterna, RedireccionAHttpDeOtraMaquinaSeRechaza) {
  const auto r = enviar(cliente(ca_).solicitud(Metodo::get, "/a-http"));
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().texto(), HasSubstr("redireccion no permitida a http://127.0.0.2"));
}

TEST_F(ApiExterna, VariosHilosConUnCliente) {
  const ClienteApi api = cliente(ca_);
  std::atomic<int> correctas{0};
  std::vector<std::thread> hilos;
  for (int h = 0; h < 4; ++h) {
    hilos.emplace_back([&, h] {
      for (int i = 0; i < 5; ++i) {
        const json cuerpo = {{"h", h}, {"i", i}};
        const auto r = enviar(con_json(api.solicitud(Metodo::post, "/eco"), cuerpo));
        if (r && *r == cuerpo) ++correctas;
      }
    });
  }
  for (auto& hilo : hilos) hilo.join();
  EXPECT_EQ(correctas.load(), 20);
}

}  // namespace
}  // namespace agente
