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

TEST_F(Credenciales, BlobQueNoEsUtf8FallaConSuTexto) {
  CredencialDePrueba::escribir("tok\xFF");
  const auto leido = almacen_.leer();
  ASSERT_FALSE(leido.has_value());
  EXPECT_EQ(leido.error(), "invalid utf-8 sequence of 1 bytes from index 3");
  CredencialDePrueba::escribir("ab\xE2\x82");
  EXPECT_EQ(almacen_.leer().error(), "incomplete utf-8 byte sequence from index 2");
}

TEST_F(Credenciales, BorrarQuitaLaCredencial) {
  ASSERT_TRUE(almacen_.guardar("x").has_value());
  ASSERT_TRUE(almacen_.borrar().has_value());
  EXPECT_EQ(almacen_.leer().value(), std::nullopt);
  EXPECT_TRUE(almacen_.borrar().has_value());
}

}  // namespace
}  // namespace zelvo
