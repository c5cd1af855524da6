// The queue against what only a POSIX host can stage here: a process killed in the middle of a
// write, a full disk, a folder nobody may write into, a relative path that looks like a URI.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ayuda_cola.h"
#include "cola/cola.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/montaje_posix.h"

namespace agente::pruebas {
namespace {

using PruebaColaPosix = PruebaConCarpeta;

TEST_F(PruebaColaPosix, UnaCarpetaSinPermisoDeEscrituraNoAbre) {
  const auto carpeta_ro = carpeta() / "solo_lectura";
  std::filesystem::create_directories(carpeta_ro);
  // Root ignores permission bits; a read-only mount stops everyone.
  std::optional<Montaje> montaje;
  if (::geteuid() == 0) {
    montaje.emplace(carpeta_ro, "size=64k", MS_RDONLY);
    if (!montaje->montado()) GTEST_SKIP() << "root sin permiso de montar un tmpfs: " << montaje->error();
  } else {
    ASSERT_EQ(::chmod(carpeta_ro.c_str(), 0555), 0);
  }

  auto cola = Cola::abrir(carpeta_ro / "cola.sqlite3");
  ::chmod(carpeta_ro.c_str(), 0755);
  ASSERT_FALSE(cola);
  EXPECT_TRUE(es_almacenamiento(cola.error(), "unable to open database file"));
}

// Only a damaged file is set aside: a folder nobody may write into stays a failure to open, and
// so does a damaged file that cannot be renamed, which stays where it is.
TEST_F(PruebaColaPosix, SinPoderEscribirNadaSeApartaYLaColaNoAbre) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar un tmpfs exige ser root";
  const auto disco = carpeta() / "solo_lectura";
  Montaje montaje(disco, "size=64k");
  if (!montaje.montado()) GTEST_SKIP() << "no se puede montar un tmpfs: " << montaje.error();
  const auto danada = disco / "danada" / "cola.sqlite3";
  std::filesystem::create_directories(danada.parent_path());
  std::filesystem::create_directories(disco / "vacia");
  {
    std::ofstream f(danada, std::ios::binary);
    f << std::string(4096, 'x');
  }
  ASSERT_EQ(::mount("tmpfs", disco.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0)
      << std::strerror(errno);

  auto sin_archivo = Cola::abrir_apartando_danada(disco / "vacia" / "cola.sqlite3", "2024-05-06T100000Z");
  ASSERT_FALSE(sin_archivo);
  EXPECT_TRUE(es_almacenamiento(sin_archivo.error(), "unable to open database file"));

  auto sin_renombrar = Cola::abrir_apartando_danada(danada, "2024-05-06T100000Z");
  ASSERT_FALSE(sin_renombrar);
  EXPECT_TRUE(es_almacenamiento(sin_renombrar.error(), "file is not a database"));
  std::vector<std::string> nombres;
  for (const auto& e : std::filesystem::directory_iterator(danada.parent_path())) {
    nombres.push_back(e.path().filename().string());
  }
  EXPECT_THAT(nombres, ::testing::ElementsAre("cola.sqlite3"));
}

TEST_F(PruebaColaPosix, UnaRutaRelativaQueEmpiezaComoUriNombraUnArchivo) {
  const auto antes = std::filesystem::current_path();
  std::filesystem::current_path(carpeta());
  auto cola = Cola::abrir("file:cola.sqlite3?mode=ro");
  std::filesystem::current_path(antes);

  ASSERT_TRUE(cola) << cola.error().texto();
  ASSERT_TRUE(cola->guardar_kv("slug", "muni"));
  EXPECT_TRUE(std::filesystem::exists(carpeta() / "file:cola.sqlite3?mode=ro"));
  EXPECT_FALSE(std::filesystem::exists(carpeta() / "cola.sqlite3"));
}

// The child queues two events per call and reports each call that returned success; the parent
// kills it mid-stream and reopens the file.
TEST_F(PruebaColaPosix, UnProcesoMatadoAMitadDeEncolarNoPierdeLoConfirmado) {
  const auto ruta = carpeta() / "cola.sqlite3";
  int tubo[2];
  ASSERT_EQ(::pipe(tubo), 0);
  const pid_t hijo = ::fork();
  ASSERT_NE(hijo, -1);
  if (hijo == 0) {
    ::close(tubo[0]);
    auto cola = Cola::abrir(ruta);
    if (!cola) ::_exit(2);
    for (std::int32_t i = 0;; ++i) {
      if (!cola->encolar_eventos({evento_sesion(id_numerado(i)), evento_sesion(id_numerado(i) + "b")}))
        ::_exit(3);
      if (::write(tubo[1], &i, sizeof i) != sizeof i) ::_exit(4);
    }
  }
  ::close(tubo[1]);

  std::int32_t ultimo = -1;
  std::int32_t leido = 0;
  while (ultimo < 300 && ::read(tubo[0], &leido, sizeof leido) == sizeof leido) ultimo = leido;
  ASSERT_EQ(::kill(hijo, SIGKILL), 0);
  int estado = 0;
  ASSERT_EQ(::waitpid(hijo, &estado, 0), hijo);
  ASSERT_TRUE(WIFSIGNALED(estado)) << "el hijo termino por su cuenta: " << WEXITSTATUS(estado);
  // Confirmations written before the kill are still in the pipe.
  while (::read(tubo[0], &leido, sizeof leido) == sizeof leido) ultimo = leido;
  ::close(tubo[0]);
  ASSERT_GE(ultimo, 300);

  Cola cola = abrir_o_abortar(ruta);
  ConexionCruda cruda(ruta);
  EXPECT_EQ(cruda.texto("PRAGMA integrity_check"), "ok");
  const std::vector<std::string> ids = cruda.ids_eventos();
  // Every confirmed call, in order, and at most one more that committed before it was reported.
  ASSERT_GE(ids.size(), 2u * (ultimo + 1));
  ASSERT_LE(ids.size(), 2u * (ultimo + 2));
  ASSERT_EQ(ids.size() % 2, 0u);
  for (std::size_t k = 0; k < ids.size(); k += 2) {
    const auto i = static_cast<std::int64_t>(k / 2);
    ASSERT_EQ(ids[k], id_numerado(i));
    ASSERT_EQ(ids[k + 1], id_numerado(i) + "b");
  }
  EXPECT_TRUE(cola.encolar_eventos({evento_sesion("despues")}));
}

TEST_F(PruebaColaPosix, UnDiscoLlenoFallaSinPerderLoConfirmado) {
  if (::geteuid() != 0) GTEST_SKIP() << "montar un tmpfs pequeno exige ser root";
  const auto disco = carpeta() / "disco";
  Montaje montaje(disco, "size=1m");
  if (!montaje.montado()) GTEST_SKIP() << "no se puede montar un tmpfs: " << montaje.error();
  const auto ruta = disco / "cola.sqlite3";
  // Room set aside, freed once the disk is full so that the file can be opened again.
  const auto reserva = disco / "reserva";
  {
    std::ofstream f(reserva, std::ios::binary);
    f << std::string(128 * 1024, 'r');
  }

  std::int64_t confirmados = 0;
  std::optional<ErrorApi> fallo;
  {
    Cola cola = abrir_o_abortar(ruta);
    for (int llamada = 0; llamada < 100'000 && !fallo; ++llamada) {
      std::vector<Evento> eventos;
      for (int j = 0; j < 20; ++j) eventos.push_back(evento_sesion(id_numerado(confirmados + j)));
      auto r = cola.encolar_eventos(eventos);
      if (r) {
        confirmados += 20;
      } else {
        fallo = r.error();
      }
    }
    ASSERT_TRUE(fallo.has_value()) << "1 MiB no se llena";
    EXPECT_TRUE(es_almacenamiento(*fallo, "database or disk is full"));
    EXPECT_EQ(cola.contar_eventos(), confirmados);
  }
  ASSERT_GT(confirmados, 0);
  std::filesystem::remove(reserva);

  Cola cola = abrir_o_abortar(ruta);
  EXPECT_EQ(cola.contar_eventos(), confirmados);
  ConexionCruda cruda(ruta);
  EXPECT_EQ(cruda.texto("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(cruda.texto("SELECT id FROM eventos ORDER BY seq DESC LIMIT 1"), id_numerado(confirmados - 1));
}

}  // namespace
}  // namespace agente::pruebas
