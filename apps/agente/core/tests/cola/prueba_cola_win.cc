// What only Windows paths and file sharing can stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Windows renames no file that another program holds open without sharing its deletion: the
// damaged file then stays a failure to open, and stays where it was, companions included.
TEST_F(PruebaColaWin, UnArchivoDanadoAbiertoPorOtroNoSeAparta) {
  const auto ruta = carpeta() / "cola.sqlite3";
  const auto wal = carpeta() / "cola.sqlite3-wal";
  const std::string basura(4096, 'x');
  std::ofstream(ruta, std::ios::binary) << basura;
  std::ofstream(wal, std::ios::binary) << "wal viejo";
  const auto nombres = [&] {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(carpeta()))
      n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  };

  for (const auto& abierto : {ruta, wal}) {
    std::ifstream otro(abierto, std::ios::binary);
    ASSERT_TRUE(otro.is_open());
    auto cola = Cola::abrir_apartando_danada(ruta, "2024-05-06T100000Z");
    ASSERT_FALSE(cola) << abierto;
    EXPECT_TRUE(es_almacenamiento(cola.error(), "file is not a database"));
    EXPECT_EQ(nombres(), (std::vector<std::string>{"cola.sqlite3", "cola.sqlite3-wal"})) << abierto;
  }

  auto cola = Cola::abrir_apartando_danada(ruta, "2024-05-06T100000Z");
  ASSERT_TRUE(cola) << cola.error().texto();
  std::ifstream apartada(carpeta() / "cola.sqlite3.danada-2024-05-06T100000Z", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(apartada), std::istreambuf_iterator<char>()), basura);
}

}  // namespace
}  // namespace agente::pruebas
