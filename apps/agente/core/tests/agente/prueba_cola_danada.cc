// A queue file that is damaged where the open does not look: found by the statement that reads
// the broken page, set aside and replaced while the agent runs, with the link carried over; and
// at start, a token whose link's values are not in the queue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "agente/agente_impl.h"
#include "ayuda_agente.h"
#include "cola/cola.h"

namespace agente::pruebas {
namespace {

using ::testing::StartsWith;
using namespace std::chrono_literals;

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

  // The first page of table eventos broken under a running agent, by another writer of the file:
  // everything goes into the file itself, the page is broken there, and another write makes the
  // agent's connection read the file again.
  void danar_mientras_corre() {
    ejecutar_sql(archivo(), "PRAGMA wal_checkpoint(TRUNCATE)");
    danar_pagina(archivo(), 2);
    ejecutar_sql(archivo(), "UPDATE kv SET v = v WHERE k = 'slug'");
  }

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

  // The kv table behind a view whose table is gone: every read of the link's values fails, as a
  // busy or unreadable file's would, with the values present all along; and the table back.
  void ocultar_kv() {
    ejecutar_sql(archivo(),
                 "PRAGMA legacy_alter_table=ON; ALTER TABLE kv RENAME TO kv_fuera; "
                 "CREATE VIEW kv(k, v) AS SELECT k, v FROM kv_real");
  }
  void devolver_kv() {
    ejecutar_sql(archivo(), "PRAGMA legacy_alter_table=ON; ALTER TABLE kv_fuera RENAME TO kv_real");
  }

  // A linked PC with three events queued, started while its link's values cannot be read: its
  // sync thread runs, but the test runs the cycles.
  std::shared_ptr<AgenteImpl> arrancar_sin_leer_el_vinculo() {
    dejar_tres_eventos();
    ocultar_kv();
    almacen().fijar_token(std::string(TOKEN_PRUEBA));
    Config config = config_base();
    config.tickMs = 3'600'000;
    auto agente = crear(config);
    if (agente) agente->iniciar();
    return agente;
  }

  // The session events the server received, in order.
  std::vector<std::string> sesiones_subidas() const {
    std::vector<std::string> sesiones;
    for (const Solicitud& lote : solicitudes_a(RUTA_EVENTOS)) {
      const nlohmann::json cuerpo = nlohmann::json::parse(lote.cuerpo);
      for (const auto& e : cuerpo["eventos"]) {
        if (e["tipo"] == "sesion") sesiones.push_back(e["evento"].get<std::string>());
      }
    }
    return sesiones;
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
  danar_mientras_corre();

  EXPECT_FALSE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
  agente->ciclo_sincronizacion(false);
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / kApartada));
  EXPECT_EQ(agente->tomar_aviso(), kAvisoApartada);
  EXPECT_EQ(agente->estado().fase, FaseAgente::vinculado);
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::desbloqueo));
  EXPECT_EQ(agente->cola().contar_eventos(), 1);
}

// The root page of a table, as the file says.
std::int64_t raiz_de(const std::filesystem::path& archivo, const char* tabla) {
  sqlite3* db = nullptr;
  const std::u8string ruta = archivo.u8string();
  std::int64_t raiz = -1;
  if (sqlite3_open(reinterpret_cast<const char*>(ruta.c_str()), &db) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    const std::string sql = std::string("SELECT rootpage FROM sqlite_master WHERE name = '") + tabla + "'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      raiz = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return raiz;
}

// A broken page of the kv table: the link's values cannot be read at start, which proves nothing
// about them, so the token stays and the PC waits, recording nothing. The first cycle finds the
// file damaged and sets it aside; values the agent never read cannot go into the new queue, so
// the link ends there, and one notice says both.
TEST_F(ColaDanada, UnaPaginaDeKvDanadaNoDesvinculaAlArrancarSinoAlApartarse) {
  dejar_tres_eventos();
  const std::int64_t raiz = raiz_de(archivo(), "kv");
  ASSERT_GT(raiz, 2);
  danar_pagina(archivo(), static_cast<int>(raiz));
  almacen().fijar_token(std::string(TOKEN_PRUEBA));

  auto agente = crear();
  ASSERT_TRUE(agente);
  EXPECT_EQ(agente->aviso_inicio(), std::nullopt);
  EXPECT_EQ(almacen().token(), std::string(TOKEN_PRUEBA));
  EXPECT_EQ(almacen().borrados(), 0);
  Estado estado = agente->estado();
  EXPECT_EQ(estado.fase, FaseAgente::vinculado);
  EXPECT_EQ(estado.trabajador, std::nullopt);
  EXPECT_EQ(estado.errorAlmacenamiento, "almacenamiento local: database disk image is malformed");
  agente->registrar_muestra(Muestra{AppInfo{"a.exe", "A"}, std::string("t"), std::nullopt, 0.0});
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
  EXPECT_EQ(agente->cola().contar_eventos(), 3);

  agente->ciclo_sincronizacion(false);
  EXPECT_TRUE(std::filesystem::exists(dir_datos() / kApartada));
  EXPECT_EQ(agente->tomar_aviso(),
            std::string(kAvisoApartada) + "; este equipo quedo sin vincular: vinculalo otra vez");
  estado = agente->estado();
  EXPECT_EQ(estado.fase, FaseAgente::no_vinculado);
  EXPECT_EQ(estado.errorAlmacenamiento, std::nullopt);
  EXPECT_EQ(almacen().token(), std::nullopt);
  EXPECT_TRUE(solicitudes_a(RUTA_LATIDO).empty());
  EXPECT_TRUE(solicitudes_a(RUTA_EVENTOS).empty());
}

// Two notices before the host takes either: both reach it, in order.
TEST_F(ColaDanada, DosAvisosSinTomarSeJuntan) {
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  for (const char* apartada : {kApartada, "cola.sqlite3.danada-2024-05-06T100000Z-2"}) {
    ASSERT_TRUE(agente->cola().encolar_eventos({evento_sesion(1)}));
    danar_mientras_corre();
    EXPECT_FALSE(agente->cola().leer_eventos(10));
    agente->ciclo_sincronizacion(false);
    EXPECT_TRUE(std::filesystem::exists(dir_datos() / apartada));
  }
  EXPECT_EQ(agente->tomar_aviso(), std::string(kAvisoApartada) +
                                       "; la cola local estaba danada: se aparto como "
                                       "cola.sqlite3.danada-2024-05-06T100000Z-2 y se empezo una cola nueva");
  EXPECT_EQ(agente->tomar_aviso(), std::nullopt);
  EXPECT_EQ(agente->estado().fase, FaseAgente::vinculado);
}

// The policy in force goes into the new queue with the link's values: a start before the next
// fetch (offline, say) applies the municipality's policy, not the default one, which records
// more than the municipality allowed.
TEST_F(ColaDanada, LaPoliticaVigentePasaALaColaNueva) {
  // Offline from here on: no fetch stores a policy.
  servidor().olvidar_guion();
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(503, "{}"));
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  Politica municipal = Politica::por_defecto();
  municipal.version = 7;
  municipal.registrarTitulos = false;
  municipal.inactividadUmbralSeg = 777;
  agente->aplicar_politica(municipal);
  ASSERT_TRUE(agente->cola().encolar_eventos({evento_sesion(1)}));
  danar_mientras_corre();
  EXPECT_FALSE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
  agente->ciclo_sincronizacion(false);
  ASSERT_TRUE(std::filesystem::exists(dir_datos() / kApartada));
  agente.reset();

  auto otra = crear();
  ASSERT_TRUE(otra);
  const Estado estado = otra->estado();
  EXPECT_EQ(estado.fase, FaseAgente::vinculado);
  EXPECT_FALSE(estado.politica.registrarTitulos);
  EXPECT_EQ(estado.politica.inactividadUmbralSeg, 777u);
  EXPECT_EQ(otra->bloquear_estado()->politica, municipal);
}

// A damaged file that cannot be renamed (on Windows, one another program holds open) is tried
// again at the backoff's pace, not at every tick, and never while the state is locked: the UI
// thread's samples and status go on while a rename runs.
TEST_F(ColaDanada, UnRenombradoQueFallaSeReintentaEspaciadoYSinTomarElEstado) {
  std::atomic<int> intentos{0};
  std::shared_ptr<AgenteImpl> agente;
  std::atomic<int> sin_respuesta{0};
  renombrar_cola_con([&](const std::filesystem::path&, const std::filesystem::path&) {
    ++intentos;
    // Another thread records a sample and asks for the status while this one renames. Detached:
    // should it be stuck behind a lock this thread holds, the test fails instead of hanging.
    auto hecho = std::make_shared<std::promise<void>>();
    std::future<void> listo = hecho->get_future();
    std::thread([otro = agente, hecho] {
      otro->registrar_muestra(Muestra{AppInfo{"a.exe", "A"}, std::string("t"), std::nullopt, 0.0});
      (void)otro->estado();
      hecho->set_value();
    }).detach();
    if (listo.wait_for(std::chrono::seconds(20)) != std::future_status::ready) ++sin_respuesta;
    return std::make_error_code(std::errc::permission_denied);
  });
  agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().encolar_eventos({evento_sesion(1)}));
  danar_mientras_corre();
  EXPECT_FALSE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));

  // A minute of ticks.
  for (int tick = 0; tick < 120; ++tick) {
    agente->ciclo_sincronizacion(false);
    reloj().avanzar(500ms);
  }
  // At 0, 2, 6, 14 and 30 s.
  EXPECT_EQ(intentos.load(), 5);
  EXPECT_EQ(sin_respuesta.load(), 0);
  const Estado estado = agente->estado();
  EXPECT_EQ(estado.errorAlmacenamiento, "almacenamiento local: database disk image is malformed");
  EXPECT_EQ(estado.fase, FaseAgente::vinculado);
  EXPECT_FALSE(std::filesystem::exists(dir_datos() / kApartada));
  agente.reset();
}

// Nothing can be recorded while the damaged file waits to be set aside: the storage line says so
// from the failed attempt on, not only once some write fails as well. Here the damage is met by
// the status's count, and the server's refusal ends the cycle before it reads the queue.
TEST_F(ColaDanada, UnApartadoQueFallaSeVeEnLaLineaDeAlmacenamiento) {
  std::atomic<bool> negar{true};
  renombrar_cola_con([&negar](const std::filesystem::path& de, const std::filesystem::path& a) {
    std::error_code ec;
    if (negar.load()) return std::make_error_code(std::errc::permission_denied);
    std::filesystem::rename(de, a, ec);
    return ec;
  });
  auto agente = crear_vinculado();
  ASSERT_TRUE(agente);
  ASSERT_TRUE(agente->cola().encolar_eventos({evento_sesion(1)}));
  servidor().olvidar_guion();
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(503, "{}"));
  danar_mientras_corre();
  // A read meets the damage (here the test's own): nothing so far told the storage line.
  ASSERT_FALSE(agente->cola().leer_eventos(10));
  ASSERT_TRUE(agente->cola().danada());
  ASSERT_EQ(agente->estado().errorAlmacenamiento, std::nullopt);

  agente->ciclo_sincronizacion(false);
  const Estado estado = agente->estado();
  EXPECT_THAT(estado.errorAlmacenamiento.value_or(""),
              ::testing::HasSubstr("no se pudo apartar la cola danada"));
  EXPECT_EQ(estado.fase, FaseAgente::vinculado);
  EXPECT_FALSE(std::filesystem::exists(dir_datos() / kApartada));

  // Set aside at last: the line clears.
  negar = false;
  reloj().avanzar(10s);
  agente->ciclo_sincronizacion(false);
  EXPECT_FALSE(agente->cola().danada());
  EXPECT_EQ(agente->estado().errorAlmacenamiento, std::nullopt);
  EXPECT_THAT(agente->tomar_aviso().value_or(""), StartsWith("la cola local estaba danada: se aparto como "));
}

// --- At start ----------------------------------------------------------------------------------

// Only a value that is really absent costs the link. Here the kv table stands behind a view whose
// table is gone for a while: every read of it fails (as a busy or unreadable file would), the
// values present all along. The token stays, nothing is recorded, captured or sent, and the
// status says why; once the values read again, the link goes on as a start restores it, session
// start included.
TEST_F(ColaDanada, UnaLecturaQueFallaAlArrancarNoEsUnaAusencia) {
  // What is queued stays queued, to be looked at.
  servidor().olvidar_guion();
  servidor().responder("GET", std::string(RUTA_POLITICA), Respuesta::json(200, "{}"));
  servidor().responder("POST", std::string(RUTA_EVENTOS), Respuesta::json(503, "{}"));
  auto agente = arrancar_sin_leer_el_vinculo();
  ASSERT_TRUE(agente);
  agente->fijar_permisos(Permisos{true, true, false});

  const auto esperar = [&] {
    EXPECT_EQ(agente->aviso_inicio(), std::nullopt);
    EXPECT_EQ(almacen().token(), std::string(TOKEN_PRUEBA));
    EXPECT_EQ(almacen().borrados(), 0);
    const Estado estado = agente->estado();
    EXPECT_EQ(estado.fase, FaseAgente::vinculado);
    EXPECT_EQ(estado.trabajador, std::nullopt);
    EXPECT_THAT(estado.errorAlmacenamiento.value_or(""), ::testing::HasSubstr("no such table: main.kv_real"));
    // No exchange failed: the connection's line does not speak of it.
    EXPECT_EQ(estado.ultimoError, std::nullopt);
    agente->registrar_muestra(Muestra{AppInfo{"a.exe", "A"}, std::string("t"), std::nullopt, 0.0});
    EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
    EXPECT_FALSE(agente->debe_capturar());
    EXPECT_EQ(agente->cola().contar_eventos(), 3);
    EXPECT_EQ(agente->tomar_aviso(), std::nullopt);
  };
  esperar();
  for (int tick = 0; tick < 20; ++tick) {
    agente->ciclo_sincronizacion(false);
    reloj().avanzar(500ms);
    esperar();
  }
  EXPECT_TRUE(servidor().solicitudes().empty());

  devolver_kv();
  reloj().avanzar(10s);
  agente->ciclo_sincronizacion(false);
  const Estado estado = agente->estado();
  EXPECT_EQ(estado.fase, FaseAgente::vinculado);
  ASSERT_TRUE(estado.trabajador);
  EXPECT_EQ(estado.trabajador->nombres, "Ana");
  EXPECT_EQ(estado.errorAlmacenamiento, std::nullopt);
  EXPECT_EQ(agente->tomar_aviso(), std::nullopt);
  EXPECT_THAT(sesiones_en_cola(*agente), ::testing::ElementsAre("bloqueo", "bloqueo", "bloqueo", "inicio"));
  EXPECT_TRUE(agente->registrar_evento_sesion(TipoEventoSesion::bloqueo));
  EXPECT_THAT(sesiones_en_cola(*agente),
              ::testing::ElementsAre("bloqueo", "bloqueo", "bloqueo", "inicio", "bloqueo"));
  agente->detener();
}

// An unlink or a stop while the link's values are unread is the last chance to deliver what the
// link queued: its last cycle reads them at once, whatever the wait after a failed read, and
// delivers. The link it restores opens no session, since no "fin" would close it.
struct CasoCierreSinLeer {
  const char* nombre;
  bool desvincula;
  bool espera_cumplida;
};

class CierreSinLeer : public ColaDanada, public ::testing::WithParamInterface<CasoCierreSinLeer> {};

TEST_P(CierreSinLeer, EntregaLoEncoladoSinAbrirSesion) {
  const CasoCierreSinLeer& caso = GetParam();
  auto agente = arrancar_sin_leer_el_vinculo();
  ASSERT_TRUE(agente);
  // One failed read: the next waits 2 s.
  agente->ciclo_sincronizacion(false);
  ASSERT_EQ(agente->cola().contar_eventos(), 3);
  devolver_kv();
  if (caso.espera_cumplida) reloj().avanzar(10s);

  if (caso.desvincula) {
    ASSERT_TRUE(agente->desvincular());
    EXPECT_EQ(almacen().token(), std::nullopt);
    EXPECT_EQ(agente->estado().fase, FaseAgente::no_vinculado);
  } else {
    agente->detener();
    const Estado estado = agente->estado();
    EXPECT_EQ(estado.fase, FaseAgente::vinculado);
    ASSERT_TRUE(estado.trabajador);
    EXPECT_EQ(estado.trabajador->nombres, "Ana");
  }
  EXPECT_THAT(sesiones_subidas(), ::testing::ElementsAre("bloqueo", "bloqueo", "bloqueo"));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);

  if (!caso.desvincula) {
    // Started again, the link opens the session it owes.
    agente->iniciar();
    EXPECT_THAT(sesiones_en_cola(*agente), ::testing::ElementsAre("inicio"));
  }
  agente->detener();
}

INSTANTIATE_TEST_SUITE_P(Casos, CierreSinLeer,
                         ::testing::Values(CasoCierreSinLeer{"desvincularTrasLaEspera", true, true},
                                           CasoCierreSinLeer{"desvincularDuranteLaEspera", true, false},
                                           CasoCierreSinLeer{"detenerTrasLaEspera", false, true},
                                           CasoCierreSinLeer{"detenerDuranteLaEspera", false, false}),
                         [](const auto& info) { return std::string(info.param.nombre); });

// The sync thread's own cycle may restore the link while an unlink is under way: here the
// unlink's read still failed, and the other cycle reads the values while the unlink deletes the
// token. That link delivers what is queued and opens no session either.
TEST_F(ColaDanada, UnVinculoQueOtroCicloRestauraDuranteElDesvincularNoAbreSesion) {
  auto agente = arrancar_sin_leer_el_vinculo();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  std::shared_ptr<AgenteImpl> otro = agente;
  almacen().al_borrar([this, otro] {
    devolver_kv();
    reloj().avanzar(10s);
    std::thread([otro] { otro->ciclo_sincronizacion(false); }).join();
  });
  ASSERT_TRUE(agente->desvincular());
  almacen().al_borrar(nullptr);
  otro.reset();

  EXPECT_THAT(sesiones_subidas(), ::testing::ElementsAre("bloqueo", "bloqueo", "bloqueo"));
  EXPECT_EQ(agente->cola().contar_eventos(), 0);
  EXPECT_EQ(agente->estado().fase, FaseAgente::no_vinculado);
  agente->detener();
  EXPECT_THAT(sesiones_subidas(), ::testing::ElementsAre("bloqueo", "bloqueo", "bloqueo"));
}

// Still unreadable at the unlink: it goes on like one whose last cycle could not reach the server.
TEST_F(ColaDanada, UnDesvincularConElVinculoIlegibleSigueSinEntregar) {
  auto agente = arrancar_sin_leer_el_vinculo();
  ASSERT_TRUE(agente);
  agente->ciclo_sincronizacion(false);
  ASSERT_TRUE(agente->desvincular());
  EXPECT_EQ(almacen().token(), std::nullopt);
  const Estado estado = agente->estado();
  EXPECT_EQ(estado.fase, FaseAgente::no_vinculado);
  EXPECT_EQ(estado.errorAlmacenamiento, std::nullopt);
  EXPECT_TRUE(servidor().solicitudes().empty());
  agente->detener();
  EXPECT_TRUE(servidor().solicitudes().empty());
}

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
  agente->fijar_permisos(Permisos{true, true, false});
  agente->bloquear_estado()->politica.capturas.habilitadas = true;
  EXPECT_FALSE(agente->debe_capturar());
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
    ::testing::Values(
        CasoSinValores{"primeraPaginaDanada",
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
                         ejecutar_sql(dir / "cola.sqlite3", "DELETE FROM kv WHERE k = 'perfil'");
                         return kVincularOtraVez;
                       },
                       false},
        CasoSinValores{"sinAvisoAceptado",
                       [](const std::filesystem::path& dir) {
                         ejecutar_sql(dir / "cola.sqlite3", "DELETE FROM kv WHERE k = 'aviso_aceptado'");
                         return kVincularOtraVez;
                       },
                       false},
        // Present, but no identity restores from it: as good as absent.
        CasoSinValores{"perfilVacio",
                       [](const std::filesystem::path& dir) {
                         ejecutar_sql(dir / "cola.sqlite3", "UPDATE kv SET v = '' WHERE k = 'perfil'");
                         return kVincularOtraVez;
                       },
                       false},
        CasoSinValores{"perfilQueNoEsJson",
                       [](const std::filesystem::path& dir) {
                         ejecutar_sql(dir / "cola.sqlite3", "UPDATE kv SET v = '{basura' WHERE k = 'perfil'");
                         return kVincularOtraVez;
                       },
                       false},
        CasoSinValores{"perfilSinTrabajador",
                       [](const std::filesystem::path& dir) {
                         ejecutar_sql(dir / "cola.sqlite3",
                                      "UPDATE kv SET v = json_remove(v, '$.trabajador') "
                                      "WHERE k = 'perfil'");
                         return kVincularOtraVez;
                       },
                       false},
        // A value that is no text reads as absent.
        CasoSinValores{"avisoAceptadoQueNoEsTexto",
                       [](const std::filesystem::path& dir) {
                         ejecutar_sql(dir / "cola.sqlite3",
                                      "UPDATE kv SET v = x'32' WHERE k = 'aviso_aceptado'");
                         return kVincularOtraVez;
                       },
                       false}),
    [](const auto& info) { return std::string(info.param.nombre); });

}  // namespace
}  // namespace agente::pruebas
