// A queue file that is damaged where the open does not look: found by the statement that reads
// the broken page, set aside and replaced while the agent runs, with the link carried over; and
// at start, a token whose link's values are not in the queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"
#include "cola/cola.h"

namespace agente::pruebas {
namespace {

using ::testing::StartsWith;

constexpr const char* kApartada = "cola.sqlite3.danada-2024-05-06T100000Z";
constexpr const char* kAvisoApartada =
    "la cola local estaba danada: se aparto como cola.sqlite3.danada-2024-05-06T100000Z y se empezo una cola "
    "nueva";

// Overwrites page n (counted from 1, of SQLite's 4096 bytes) of the file with bytes that are no
// page at all. Page 2 is the root of table eventos, which holds a few rows by itself.
void danar_pagina(const std::filesystem::path& archivo, int pagina) {
  std::fstream f(archivo, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open());
  f.seekp(static_cast<std::streamoff>(pagina - 1) * 4096);
  const std::string basura(4096, '\x5a');
  f.write(basura.data(), static_cast<std::streamsize>(basura.size()));
  ASSERT_TRUE(f.good());
}

// Runs sql on the file through a connection of its own.
void ejecutar_sql(const std::filesystem::path& archivo, const char* sql) {
  sqlite3* db = nullptr;
  const std::u8string ruta = archivo.u8string();
  ASSERT_EQ(sqlite3_open(reinterpret_cast<const char*>(ruta.c_str()), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

Evento evento_sesion(int n) {
  return Sesion{"01HZ" + std::string(20, '0') + std::to_string(10 + n), TipoEventoSesion::bloqueo,
                inicio_reloj_manual()};
}

class ColaDanada : public PruebaAgente {
 protected:
  void SetUp() override {
    servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
    servidor().responder("POST", std::string(RUTA_LATIDO), Respuesta::json(200, "{}"));
    servidor().manejar("POST", std::string(RUTA_EVENTOS), aceptar_lote);
  }

  std::filesystem::path archivo() const { return dir_datos() / "cola.sqlite3"; }

  // A linked PC that stopped with three events queued.
  void dejar_tres_eventos() {
    auto agente = crear_vinculado();
    ASSERT_TRUE(agente);
    ASSERT_TRUE(agente->cola().encolar_eventos({evento_sesion(1), evento_sesion(2), evento_sesion(3)}));
  }

  // What a damaged queue must not be: an agent that says nothing while it neither records nor
  // uploads. The first cycle meets the damage, the second replaces the file.
  static void dos_ciclos(AgenteImpl& agente) {
    agente.ciclo_sincronizacion(false);
    agente.ciclo_sincronizacion(false);
  }

  // The link's values as the queue now holds them.
  static std::vector<std::optional<std::string>> valores_vinculo(AgenteImpl& agente) {
    std::vector<std::optional<std::string>> valores;
    for (const auto& [clave, valor] : VALORES_VINCULO_PRUEBA) valores.push_back(agente.cola().leer_kv(clave));
    return valores;
  }
};

// Found after the open, while running: set aside like a file damaged at start, said once, and the
// link goes on in the new queue with its values written again from memory.
TEST_F(ColaDanada, UnaPaginaDeEventosDanadaSeApartaYElVinculoSigue) {
  dejar_tres_eventos();
  danar_pagina(archivo(), 2);

  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  // The first bytes are sound: the open sees nothing.
  EXPECT_EQ(agente->aviso_inicio(), std::nullopt);
  EXPECT_EQ(agente->estado().pendientes, 3);
  // A sample's events cannot be queued, and the status says so whatever the connection.
  EXPECT_FALSE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
  EXPECT_THAT(agente->estado().errorAlmacenamiento.value_or(""), StartsWith("almacenamiento local: "));

  dos_ciclos(*agente);
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / kApartada));
  EXPECT_EQ(agente->tomar_aviso(), kAvisoApartada);
  EXPECT_EQ(agente->tomar_aviso(), std::nullopt);

  const Estado estado = agente->estado();
  EXPECT_EQ(estado.fase, FaseAgente::vinculado);
  ASSERT_TRUE(estado.trabajador);
  EXPECT_EQ(estado.trabajador->nombres, "Ana");
  EXPECT_EQ(estado.errorAlmacenamiento, std::nullopt);
  EXPECT_EQ(almacen().token(), std::string(TOKEN_PRUEBA));
  std::vector<std::optional<std::string>> esperados;
  for (const auto& [clave, valor] : VALORES_VINCULO_PRUEBA) esperados.emplace_back(std::string(valor));
  EXPECT_EQ(valores_vinculo(*agente), esperados);

  // Recording goes on, into the new queue, and reaches the server.
  ASSERT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::desbloqueo));
  EXPECT_EQ(agente->cola().contar_eventos(), 1);
  const std::size_t lotes = solicitudes_a(RUTA_EVENTOS).size();
  agente->ciclo_sincronizacion(true);
  EXPECT_EQ(solicitudes_a(RUTA_EVENTOS).size(), lotes + 1);
  EXPECT_EQ(agente->cola().contar_eventos(), 0);

  // The next start finds the new queue whole: still linked, nothing to say.
  agente.reset();
  auto otra = crear();
  ASSERT_TRUE(otra);
  EXPECT_EQ(otra->aviso_inicio(), std::nullopt);
  EXPECT_EQ(otra->estado().fase, FaseAgente::vinculado);
}

// The same page broken under a running agent, by another writer of the file.
TEST_F(ColaDanada, UnaPaginaQueSeDanaMientrasCorreSeAparta) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().encolar_eventos({evento_sesion(1), evento_sesion(2), evento_sesion(3)}));
  // Everything in the file itself, then the page broken there; another write then makes the
  // agent's connection read the file again.
  ejecutar_sql(archivo(), "PRAGMA wal_checkpoint(TRUNCATE)");
  danar_pagina(archivo(), 2);
  ejecutar_sql(archivo(), "UPDATE kv SET v = v WHERE k = 'slug'");

  EXPECT_FALSE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
  agente->ciclo_sincronizacion(false);
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / kApartada));
  EXPECT_EQ(agente->tomar_aviso(), kAvisoApartada);
  EXPECT_EQ(agente->estado().fase, FaseAgente::vinculado);
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::desbloqueo));
  EXPECT_EQ(agente->cola().contar_eventos(), 1);
}

// Values the running agent does not hold whole (a stored identity that did not read) cannot be
// written into the new queue: the PC is then not linked, and the user is told to link it again.
TEST_F(ColaDanada, SinLosValoresDelVinculoEnMemoriaQuedaSinVincular) {
  std::filesystem::create_directories(dir_datos());
  {
    auto cola = Cola::abrir(archivo());
    ASSERT_TRUE(cola);
    ASSERT_TRUE(cola->guardar_kv("perfil", "no es json"));
  }
  dejar_tres_eventos();
  danar_pagina(archivo(), 2);
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_EQ(agente->estado().fase, FaseAgente::vinculado);

  dos_ciclos(*agente);
  EXPECT_EQ(agente->tomar_aviso(),
            std::string(kAvisoApartada) + "; este equipo quedo sin vincular: vinculalo otra vez");
  EXPECT_EQ(agente->estado().fase, FaseAgente::no_vinculado);
  EXPECT_EQ(almacen().token(), std::nullopt);
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / kApartada));
  // Nothing is recorded without a link.
  agente->registrar_muestra(Muestra{AppInfo{"a.exe", "A"}, std::string("t"), std::nullopt, 0.0});
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
}

// --- At start ----------------------------------------------------------------------------------

struct CasoSinValores {
  const char* nombre;
  // Leaves the folder as the start is to find it; answers the start-up notice expected.
  std::function<std::string(const std::filesystem::path& dir_datos)> preparar;
  bool apartada;
};

void PrintTo(const CasoSinValores& caso, std::ostream* os) { *os << caso.nombre; }

class ColaSinValores : public ColaDanada, public ::testing::WithParamInterface<CasoSinValores> {};

// A stored token whose link's values went with the queue is no link: the PC is unlinked at start,
// its token deleted, and the notice says to link it again. A damaged file stays set aside.
TEST_P(ColaSinValores, ElTokenSeBorraYSeAvisaQueHayQueVincular) {
  dejar_tres_eventos();
  const std::string esperado = GetParam().preparar(dir_datos());
  almacen().fijar_token(std::string(TOKEN_PRUEBA));

  auto agente = crear();
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->aviso_inicio(), esperado);
  EXPECT_EQ(agente->estado().fase, FaseAgente::no_vinculado);
  EXPECT_EQ(agente->estado().trabajador, std::nullopt);
  EXPECT_EQ(almacen().token(), std::nullopt);
  EXPECT_EQ(std::filesystem::exists(dir_datos() / kApartada), GetParam().apartada);
  // Nothing is recorded or sent: what is left in a queue kept waits for a link that may take
  // it or drop it.
  const std::int64_t quedaban = agente->cola().contar_eventos();
  agente->registrar_muestra(Muestra{AppInfo{"a.exe", "A"}, std::string("t"), std::nullopt, 0.0});
  agente->iniciar();
  agente->detener();
  EXPECT_EQ(agente->cola().contar_eventos(), quedaban);
  EXPECT_TRUE(solicitudes_a(RUTA_LATIDO).empty());
}

const std::string kVincularOtraVez =
    "la cola local no tenia los datos de la vinculacion: este equipo quedo sin vincular, vinculalo otra vez";

INSTANTIATE_TEST_SUITE_P(
    Casos, ColaSinValores,
    ::testing::Values(CasoSinValores{"primeraPaginaDanada",
                                     [](const std::filesystem::path& dir) {
                                       danar_pagina(dir / "cola.sqlite3", 1);
                                       return std::string(kAvisoApartada) +
                                              "; este equipo quedo sin vincular: vinculalo otra vez";
                                     },
                                     true},
                      CasoSinValores{"archivoVacio",
                                     [](const std::filesystem::path& dir) {
                                       std::filesystem::resize_file(dir / "cola.sqlite3", 0);
                                       return kVincularOtraVez;
                                     },
                                     false},
                      CasoSinValores{"sinPerfil",
                                     [](const std::filesystem::path& dir) {
                                       ejecutar_sql(dir / "cola.sqlite3",
                                                    "DELETE FROM kv WHERE k = 'perfil'");
                                       return kVincularOtraVez;
                                     },
                                     false},
                      CasoSinValores{"sinAvisoAceptado",
                                     [](const std::filesystem::path& dir) {
                                       ejecutar_sql(dir / "cola.sqlite3",
                                                    "DELETE FROM kv WHERE k = 'aviso_aceptado'");
                                       return kVincularOtraVez;
                                     },
                                     false}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace agente::pruebas
