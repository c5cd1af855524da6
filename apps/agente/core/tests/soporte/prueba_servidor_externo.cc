// Runs only under scripts/con-servidor.sh with --tls: checks the standalone fake server
// and the way its CA reaches a test, with whatever TLS library this build's curl uses
// (OpenSSL natively, Schannel under Wine).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "soporte/prueba_curl.h"

namespace agente::pruebas {
namespace {

using ::testing::Contains;

// Gives an empty string for an unset variable, so SetUp can test all three with one empty() check.
std::string entorno(const char* nombre) {
  const char* valor = std::getenv(nombre);
  return valor ? valor : "";
}

class ServidorExterno : public ::testing::Test {
 protected:
  // All three values come from the script that starts the server. If any is missing, the failed
  // assertion in SetUp stops the test before its body runs, so no request is built with an empty
  // port or CA path.
  void SetUp() override {
    puerto_ = entorno("ZELVO_PRUEBA_PUERTO");
    ca_ = entorno("ZELVO_PRUEBA_CA_PEM");
    otra_ca_ = entorno("ZELVO_PRUEBA_OTRA_CA_PEM");
    ASSERT_FALSE(puerto_.empty() || ca_.empty() || otra_ca_.empty())
        << "run this through scripts/con-servidor.sh SERVER --tls -- ...";
  }

  // The host is always localhost, so the certificate the server presents has to verify for that
  // name against the CA in ca_.
  std::string url(const std::string& destino) const { return "https://localhost:" + puerto_ + destino; }

  std::string puerto_;
  std::string ca_;
  std::string otra_ca_;
};

TEST_F(ServidorExterno, RespondeHolaEcoYNoEncontrado) {
  ClienteCurl cliente;
  cliente.confiar_en(ca_);
  const ResultadoCurl hola = cliente.pedir(url("/hola"));
  ASSERT_EQ(hola.codigo, CURLE_OK) << curl_easy_strerror(hola.codigo);
  EXPECT_EQ(hola.estado, 200);
  EXPECT_EQ(hola.cuerpo, "hola");

  const std::string cuerpo = "ida y vuelta";
  // CURLOPT_POSTFIELDS keeps the pointer and does not copy the text, so cuerpo must stay alive
  // until the request finishes. Setting it also turns the handle's next request into a POST.
  curl_easy_setopt(cliente.get(), CURLOPT_POSTFIELDS, cuerpo.c_str());
  cliente.agregar_cabecera("Content-Type: text/x-prueba");
  const ResultadoCurl eco = cliente.pedir(url("/eco"));
  ASSERT_EQ(eco.codigo, CURLE_OK) << curl_easy_strerror(eco.codigo);
  EXPECT_EQ(eco.estado, 200);
  EXPECT_EQ(eco.cuerpo, cuerpo);
  EXPECT_THAT(eco.lineas_cabecera, Contains("Content-Type: text/x-prueba"));

  // Puts the reused handle back to GET. Without this step, the POST body set above would be sent
  // again to /otra.
  curl_easy_setopt(cliente.get(), CURLOPT_HTTPGET, 1L);
  const ResultadoCurl otra = cliente.pedir(url("/otra"));
  ASSERT_EQ(otra.codigo, CURLE_OK) << curl_easy_strerror(otra.codigo);
  EXPECT_EQ(otra.estado, 404);
}

TEST_F(ServidorExterno, LaOtraCaNoLoValida) {
  ClienteCurl cliente;
  // Trusts only a CA that did not sign the server's certificate, so the TLS handshake must fail
  // peer verification instead of connecting.
  cliente.confiar_en(otra_ca_);
  const ResultadoCurl resultado = cliente.pedir(url("/hola"));
  EXPECT_EQ(resultado.codigo, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(resultado.codigo);
}

}  // namespace
}  // namespace agente::pruebas
