/*
 * Checks the fake server over TLS, with curl as the client. A client trusting the signing CA is
 * served by name and by address, and it reuses its connection. A client trusting another CA fails
 * verification before any request is recorded. A certificate paired with another CA's key keeps
 * the server from starting.
 */
#include <gtest/gtest.h>

#include <string>

#include "soporte/ca_pruebas.h"
#include "soporte/prueba_curl.h"
#include "soporte/servidor_falso.h"

namespace agente::pruebas {
namespace {

TEST(ServidorFalsoTls, CurlLoAceptaConLaCaQueLoFirmo) {
  ServidorFalso servidor(ca_pruebas().opciones_servidor());
  servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));
  EXPECT_TRUE(servidor.es_tls());
  EXPECT_EQ(servidor.url_base(), "https://localhost:" + std::to_string(servidor.puerto()));

  ClienteCurl cliente;
  cliente.confiar_en(ca_pruebas().ca_pem);
  const ResultadoCurl primera = cliente.pedir(servidor.url("/hola"));
  const ResultadoCurl segunda = cliente.pedir(servidor.url("/hola"));
  ASSERT_EQ(primera.codigo, CURLE_OK) << curl_easy_strerror(primera.codigo);
  EXPECT_EQ(primera.cuerpo, "hola");
  ASSERT_EQ(segunda.codigo, CURLE_OK) << curl_easy_strerror(segunda.codigo);
  // The second request on the same client must reuse the first connection.
  EXPECT_EQ(segunda.conexiones_nuevas, 0);

  // The certificate also names the address, for clients that match IP addresses.
  ClienteCurl por_direccion;
  por_direccion.confiar_en(ca_pruebas().ca_pem);
  const ResultadoCurl directa =
      por_direccion.pedir("https://127.0.0.1:" + std::to_string(servidor.puerto()) + "/hola");
  ASSERT_EQ(directa.codigo, CURLE_OK) << curl_easy_strerror(directa.codigo);
  // Two requests from cliente and one from por_direccion.
  EXPECT_EQ(servidor.numero_solicitudes(), 3u);
}

TEST(ServidorFalsoTls, CurlLoRechazaConOtraCa) {
  ServidorFalso servidor(ca_pruebas().opciones_servidor());
  servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));

  ClienteCurl cliente;
  cliente.confiar_en(otra_ca_pruebas().ca_pem);
  const ResultadoCurl resultado = cliente.pedir(servidor.url("/hola"));

  EXPECT_EQ(resultado.codigo, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(resultado.codigo);
  // Verification fails during the handshake, so the server never reads a request.
  EXPECT_EQ(servidor.numero_solicitudes(), 0u);
}

TEST(ServidorFalsoTls, MaterialInvalidoNoArranca) {
  // The certificate of one CA with the key of the other: the TLS constructor throws when no
  // context can be made from the pair.
  OpcionesTls mezcladas{ca_pruebas().certificado_pem, otra_ca_pruebas().clave_pem};
  EXPECT_THROW(ServidorFalso{mezcladas}, std::runtime_error);
}

}  // namespace
}  // namespace agente::pruebas
