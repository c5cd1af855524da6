/*
 * Tests CarpetaTemporal and its fixture: each object gets a fresh empty folder, which is removed
 * with everything in it when its owner goes. A move passes that duty to the new owner, and fixture
 * folders sit directly under the system temporary directory.
 */
#include "soporte/carpeta_temporal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace agente::pruebas {
namespace {

namespace fs = std::filesystem;

TEST(CarpetaTemporal, SeBorraConTodoLoQueContiene) {
  fs::path ruta;
  {
    CarpetaTemporal carpeta;
    ruta = carpeta.ruta();
    ASSERT_TRUE(fs::is_directory(ruta));
    EXPECT_TRUE(fs::is_empty(ruta));
    // The second folder is destroyed at once; it only shows that paths differ.
    EXPECT_NE(CarpetaTemporal().ruta(), ruta);

    fs::create_directories(ruta / "a" / "b");
    std::ofstream(ruta / "a" / "b" / "datos.txt") << "contenido";
    // Windows refuses to delete read-only files unless asked politely.
    fs::permissions(ruta / "a" / "b" / "datos.txt", fs::perms::owner_read, fs::perm_options::replace);
  }
  // Shows the whole tree was removed, the read-only file included.
  EXPECT_FALSE(fs::exists(ruta));
}

TEST(CarpetaTemporal, AlMoverlaLaBorraSoloElNuevoDueno) {
  CarpetaTemporal original;
  const fs::path ruta = original.ruta();
  {
    CarpetaTemporal movida(std::move(original));
    EXPECT_EQ(movida.ruta(), ruta);
    // The moved-from object holds an empty path, so its destructor removes nothing.
    EXPECT_TRUE(original.ruta().empty());
    EXPECT_TRUE(fs::is_directory(ruta));
  }
  // Removed once, by the new owner at the end of its scope.
  EXPECT_FALSE(fs::exists(ruta));
}

class ConCarpeta : public PruebaConCarpeta {};

TEST_F(ConCarpeta, CadaPruebaEmpiezaConSuCarpetaVacia) {
  ASSERT_TRUE(fs::is_directory(carpeta()));
  EXPECT_TRUE(fs::is_empty(carpeta()));
  // Compared as text: fs::equivalent cannot tell folders apart with mingw's runtime.
  EXPECT_EQ((carpeta().parent_path() / "").lexically_normal(),
            (fs::temp_directory_path() / "").lexically_normal());
}

}  // namespace
}  // namespace agente::pruebas
