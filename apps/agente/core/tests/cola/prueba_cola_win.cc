// What only Windows paths can hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ayuda_cola.h"
#include "cola/cola.h"
#include "soporte/carpeta_temporal.h"

namespace agente::pruebas {
namespace {

using PruebaColaWin = PruebaConCarpeta;

TEST_F(PruebaColaWin, UnaRutaSinFormaUtf8NoAbre) {
  // An unpaired surrogate: a valid NTFS name that no UTF-8 text spells.
  const std::wstring nombre = std::wstring(1, wchar_t{0xD800}) + L"cola.sqlite3";
  auto cola = Cola::abrir(carpeta() / nombre);
  ASSERT_FALSE(cola);
  EXPECT_TRUE(es_almacenamiento(cola.error(), "la ruta de la cola no es texto UTF-8 valido"));
}

}  // namespace
}  // namespace agente::pruebas
