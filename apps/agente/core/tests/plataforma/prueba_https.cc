// TLS with curl's OpenSSL backend against a throwaway CA. The Windows build checks the same
// with Schannel against the native fake server (servidor_externo_soporte).
#include <gtest/gtest.h>

#include <string>

#include "datos/raices.h"
#include "soporte/ca_pruebas.h"
#include "soporte/prueba_curl.h"
#include "soporte/servidor_falso.h"

namespace {

using agente::pruebas::ca_pruebas;
using agente::pruebas::ClienteCurl;
using agente::pruebas::otra_ca_pruebas;
using agente::pruebas::Respuesta;
using agente::pruebas::ServidorFalso;

class Https : public ::testing::Test {
 protected:
  Https() : servidor_(ca_pruebas().opciones_servidor()) {
    servidor_.responder("GET", "/hola", Respuesta::texto(200, "hola"));
  }
  ServidorFalso servidor_;
};

TEST_F(Https, AceptaElServidorConLaCaDePruebaComoBlob) {
  ClienteCurl cliente;
  cliente.confiar_en(ca_pruebas().ca_pem);
  const auto r = cliente.pedir(servidor_.url("/hola"));
  ASSERT_EQ(r.codigo, CURLE_OK) << curl_easy_strerror(r.codigo);
  EXPECT_EQ(r.cuerpo, "hola");
}

TEST_F(Https, RechazaElServidorConOtraCa) {
  ClienteCurl cliente;
  cliente.confiar_en(otra_ca_pruebas().ca_pem);
  const auto r = cliente.pedir(servidor_.url("/hola"));
  EXPECT_EQ(r.codigo, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(r.codigo);
  EXPECT_EQ(servidor_.numero_solicitudes(), 0u);
}

// The built-in roots are public CAs only: a server signed by a private CA is refused.
TEST_F(Https, LasRaicesIncorporadasNoConfianEnUnaCaPrivada) {
  ClienteCurl cliente;
  cliente.confiar_en(std::string(agente::datos::raices_pem()));
  const auto r = cliente.pedir(servidor_.url("/hola"));
  EXPECT_EQ(r.codigo, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(r.codigo);
}

}  // namespace
