// The built-in root set with curl's OpenSSL backend. A server signed by the throwaway test CA
// is accepted with that CA as the blob and refused with another one in the support's own TLS
// tests (soporte/prueba_tls.cc natively, servidor_externo_soporte under Wine); here the blob is
// the built-in set, which must hold public roots only.
#include <gtest/gtest.h>

#include <string>

#include "datos/raices.h"
#include "soporte/ca_pruebas.h"
#include "soporte/prueba_curl.h"
#include "soporte/servidor_falso.h"

namespace {

using agente::pruebas::ca_pruebas;
using agente::pruebas::ClienteCurl;
using agente::pruebas::Respuesta;
using agente::pruebas::ServidorFalso;

TEST(Https, LasRaicesIncorporadasNoConfianEnUnaCaPrivada) {
  ServidorFalso servidor(ca_pruebas().opciones_servidor());
  servidor.responder("GET", "/hola", Respuesta::texto(200, "hola"));
  ClienteCurl cliente;
  cliente.confiar_en(std::string(agente::datos::raices_pem()));
  const auto r = cliente.pedir(servidor.url("/hola"));
  EXPECT_EQ(r.codigo, CURLE_PEER_FAILED_VERIFICATION) << curl_easy_strerror(r.codigo);
  EXPECT_EQ(servidor.numero_solicitudes(), 0u);
}

}  // namespace
