// The queue on a real file: one sample's write (one event and the prune) through `Cola` against
// the same two statements prepared once on a bare connection, which is what preparing on every
// call costs; and the upload's batch read and batch delete of 500 rows.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cola/cola.h"
#include "modelo/evento.h"
#include "soporte/carpeta_temporal.h"

namespace {

using agente::Cola;
using agente::Evento;

Evento evento(std::int64_t n) {
  std::string id = std::to_string(n);
  id.insert(0, 26 - id.size(), '0');
  return agente::Sesion{std::move(id), agente::TipoEventoSesion::bloqueo,
                        agente::Instante(std::chrono::seconds(1'700'000'000 + n))};
}

Cola abrir(const std::filesystem::path& ruta) {
  auto cola = Cola::abrir(ruta);
  if (!cola) std::abort();
  return std::move(cola).value();
}

void BM_Cola_EncolarUnEvento(benchmark::State& estado) {
  agente::pruebas::CarpetaTemporal carpeta;
  Cola cola = abrir(carpeta.ruta() / "cola.sqlite3");
  std::int64_t n = 0;
  for (auto _ : estado) {
    if (!cola.encolar_eventos({evento(n++)})) estado.SkipWithError("encolar_eventos fallo");
  }
}
BENCHMARK(BM_Cola_EncolarUnEvento);

// The same work with nothing around it: one connection, both statements prepared once.
void BM_ColaDesnuda_EncolarUnEvento(benchmark::State& estado) {
  agente::pruebas::CarpetaTemporal carpeta;
  const std::string ruta = (carpeta.ruta() / "cola.sqlite3").string();
  sqlite3* db = nullptr;
  sqlite3_open_v2(ruta.c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                  nullptr);
  const std::string esquema(agente::ESQUEMA_COLA);
  sqlite3_exec(db, esquema.c_str(), nullptr, nullptr, nullptr);
  sqlite3_stmt* insertar = nullptr;
  sqlite3_stmt* podar = nullptr;
  sqlite3_prepare_v2(db, "INSERT OR IGNORE INTO eventos(id, json) VALUES (?1, ?2)", -1, &insertar, nullptr);
  sqlite3_prepare_v2(db, "DELETE FROM eventos WHERE seq <= (SELECT MAX(seq) FROM eventos) - ?1", -1, &podar,
                     nullptr);
  std::int64_t n = 0;
  for (auto _ : estado) {
    const std::vector<Evento> eventos = {evento(n++)};
    sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr);
    for (const Evento& e : eventos) {
      const std::string json = e.a_texto();
      sqlite3_reset(insertar);
      sqlite3_bind_text64(insertar, 1, e.id().data(), e.id().size(), SQLITE_STATIC, SQLITE_UTF8);
      sqlite3_bind_text64(insertar, 2, json.data(), json.size(), SQLITE_STATIC, SQLITE_UTF8);
      if (sqlite3_step(insertar) != SQLITE_DONE) estado.SkipWithError("INSERT fallo");
    }
    sqlite3_reset(podar);
    sqlite3_bind_int64(podar, 1, agente::MAXIMO_EVENTOS_COLA);
    if (sqlite3_step(podar) != SQLITE_DONE) estado.SkipWithError("DELETE fallo");
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
      estado.SkipWithError("COMMIT fallo");
  }
  sqlite3_finalize(insertar);
  sqlite3_finalize(podar);
  sqlite3_close_v2(db);
}
BENCHMARK(BM_ColaDesnuda_EncolarUnEvento);

std::vector<Evento> lote(std::int64_t desde, std::int64_t cantidad) {
  std::vector<Evento> eventos;
  for (std::int64_t i = 0; i < cantidad; ++i) eventos.push_back(evento(desde + i));
  return eventos;
}

void BM_Cola_LeerEventos500(benchmark::State& estado) {
  agente::pruebas::CarpetaTemporal carpeta;
  Cola cola = abrir(carpeta.ruta() / "cola.sqlite3");
  if (!cola.encolar_eventos(lote(0, 2000))) estado.SkipWithError("encolar_eventos fallo");
  for (auto _ : estado) {
    auto filas = cola.leer_eventos(500);
    if (!filas || filas->size() != 500) estado.SkipWithError("leer_eventos fallo");
    benchmark::DoNotOptimize(filas);
  }
  estado.SetItemsProcessed(estado.iterations() * 500);
}
BENCHMARK(BM_Cola_LeerEventos500);

void BM_Cola_BorrarEventos500(benchmark::State& estado) {
  agente::pruebas::CarpetaTemporal carpeta;
  Cola cola = abrir(carpeta.ruta() / "cola.sqlite3");
  std::int64_t n = 0;
  for (auto _ : estado) {
    estado.PauseTiming();
    std::vector<Evento> eventos = lote(n, 500);
    n += 500;
    if (!cola.encolar_eventos(eventos)) estado.SkipWithError("encolar_eventos fallo");
    std::vector<std::string> ids;
    for (const Evento& e : eventos) ids.push_back(e.id());
    estado.ResumeTiming();
    if (!cola.borrar_eventos(ids)) estado.SkipWithError("borrar_eventos fallo");
  }
  estado.SetItemsProcessed(estado.iterations() * 500);
}
BENCHMARK(BM_Cola_BorrarEventos500);

}  // namespace
