// The built-in root set is Debian's public roots, PEM text that curl takes as a blob.
#include <gtest/gtest.h>

#include <string>

#include "datos/raices.h"

namespace {

std::size_t contar(std::string_view texto, std::string_view trozo) {
  std::size_t n = 0;
  for (auto p = texto.find(trozo); p != std::string_view::npos; p = texto.find(trozo, p + 1)) ++n;
  return n;
}

TEST(Raices, SonCertificadosPemCompletos) {
  const std::string_view pem = agente::datos::raices_pem();
  const std::size_t n = agente::datos::cantidad_raices();
  EXPECT_GT(n, 100u);
  EXPECT_EQ(contar(pem, "-----BEGIN CERTIFICATE-----"), n);
  EXPECT_EQ(contar(pem, "-----END CERTIFICATE-----"), n);
  EXPECT_FALSE(agente::datos::version_raices().empty());
}

}  // namespace
