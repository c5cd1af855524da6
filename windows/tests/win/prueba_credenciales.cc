// The token store against Wine's real Credential Manager.
#include <gtest/gtest.h>

#include <string>

#include "soporte/registro_temporal_win.h"
// After windows.h, which the support header brings.
#include <wincred.h>

#include "win/sistema/credenciales_win.h"

namespace zelvo {
namespace {

using pruebas::CredencialDePrueba;

class Credenciales : public ::testing::Test {
 protected:
  CredencialDePrueba limpia_;
  AlmacenCredenciales almacen_;
};

TEST_F(Credenciales, SinCredencialNoHayTokenYBorrarTieneExito) {
  const auto leido = almacen_.leer();
  ASSERT_TRUE(leido.has_value()) << leido.error();
  EXPECT_EQ(*leido, std::nullopt);
  EXPECT_TRUE(almacen_.borrar().has_value());
}

TEST_F(Credenciales, GuardarDejaElRegistroEsperado) {
  ASSERT_TRUE(almacen_.guardar("tok-ñ-123").has_value());
  const auto c = CredencialDePrueba::leer();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->blob, "tok-\xC3\xB1-123");  // UTF-8 bytes, no terminator
  EXPECT_EQ(c->usuario, "token-agente");
  EXPECT_EQ(c->persistencia, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(almacen_.leer().value(), "tok-ñ-123");
}

TEST_F(Credenciales, DosGuardarDejanUnaCredencialConElUltimo) {
  ASSERT_TRUE(almacen_.guardar("primero").has_value());
  ASSERT_TRUE(almacen_.guardar("segundo").has_value());
  EXPECT_EQ(almacen_.leer().value(), "segundo");
  ASSERT_TRUE(almacen_.borrar().has_value());
  EXPECT_EQ(CredencialDePrueba::leer(), std::nullopt);  // nothing else of that target remains
}

TEST_F(Credenciales, BlobVacioEsTokenVacio) {
  CredencialDePrueba::escribir("");
  EXPECT_EQ(almacen_.leer().value(), "");
}

// The store hands over what it holds; whether a token can be sent is the agent's decision
// (it forgets one that never could, so that the PC can be linked again).
TEST_F(Credenciales, BlobQueNoEsUtf8SeDevuelveTalCual) {
  for (const std::string& blob :
       {std::string("tok\xFF"), std::string("ab\xE2\x82"), std::string("a\0b\r\n", 5)}) {
    CredencialDePrueba::escribir(blob);
    const auto leido = almacen_.leer();
    ASSERT_TRUE(leido.has_value()) << leido.error();
    EXPECT_EQ(*leido, std::optional<std::string>(blob));
  }
}

TEST_F(Credenciales, BorrarQuitaLaCredencial) {
  ASSERT_TRUE(almacen_.guardar("x").has_value());
  ASSERT_TRUE(almacen_.borrar().has_value());
  EXPECT_EQ(almacen_.leer().value(), std::nullopt);
  EXPECT_TRUE(almacen_.borrar().has_value());
}

}  // namespace
}  // namespace zelvo
