// What only Windows paths and file sharing can stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// The same while running: a queue damaged under the agent whose file another program holds open
// is let go but not opened again, so its log survives every refused rename; once the other
// program lets go, the file goes aside with its log, and what only the log held is there.
TEST_F(PruebaColaWin, UnArchivoDanadoQueOtroTieneAbiertoNoPierdeSuLog) {
  const auto ruta = carpeta() / "cola.sqlite3";
  const auto wal = carpeta() / "cola.sqlite3-wal";
  auto abierta = Cola::abrir_apartando_danada(ruta, "2024-05-06T100000Z");
  ASSERT_TRUE(abierta) << abierta.error().texto();
  Cola& cola = abierta->cola;
  danar_con_log(cola, ruta);
  const std::int64_t log = tamano(wal);

  {
    std::ifstream otro(ruta, std::ios::binary);
    ASSERT_TRUE(otro.is_open());
    for (int intento = 0; intento < 2; ++intento) {
      auto repuesta = cola.apartar_danada("2024-05-06T100000Z");
      ASSERT_FALSE(repuesta);
      EXPECT_EQ(repuesta.error().texto(), "almacenamiento local: no se pudo apartar la cola danada");
      EXPECT_EQ(tamano(wal), log);
    }
  }
  auto repuesta = cola.apartar_danada("2024-05-06T100000Z");
  ASSERT_TRUE(repuesta) << repuesta.error().texto();
  ASSERT_TRUE(*repuesta);
  ASSERT_TRUE(cola.bloquear().reponer(std::move(**repuesta)));
  const auto apartada = carpeta() / "cola.sqlite3.danada-2024-05-06T100000Z";
  EXPECT_EQ(tamano(con_sufijo_de_prueba(apartada, "-wal")), log);
  EXPECT_EQ(slug_de_apartada(apartada), "en-log");
  EXPECT_TRUE(cola.guardar_kv("slug", "nueva"));
}

// Closing for good leaves no log beside the file, which alone holds every row.
TEST_F(PruebaColaWin, CerrarDejaElArchivoSolo) {
  const auto ruta = carpeta() / "cola.sqlite3";
  auto cola = Cola::abrir(ruta);
  ASSERT_TRUE(cola) << cola.error().texto();
  ASSERT_TRUE(cola->encolar_eventos({evento_sesion(id_numerado(1)), evento_sesion(id_numerado(2))}));
  ASSERT_TRUE(cola->guardar_kv("slug", "muni"));
  ASSERT_GT(tamano(carpeta() / "cola.sqlite3-wal"), 0);
  ASSERT_TRUE(cola->cerrar());
  EXPECT_FALSE(std::filesystem::exists(carpeta() / "cola.sqlite3-wal"));
  EXPECT_FALSE(std::filesystem::exists(carpeta() / "cola.sqlite3-shm"));
  const auto sola = carpeta() / "sola" / "cola.sqlite3";
  std::filesystem::create_directories(sola.parent_path());
  std::filesystem::copy_file(ruta, sola);
  ConexionCruda cruda(sola);
  EXPECT_EQ(cruda.entero("SELECT COUNT(*) FROM eventos"), 2);
  EXPECT_EQ(cruda.texto("SELECT v FROM kv WHERE k = 'slug'"), "muni");
}

}  // namespace
}  // namespace agente::pruebas
