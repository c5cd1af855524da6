// The host's once-a-second status call on a full queue (200000 events, 19 captures) against the
// bare count of eventos on the same file, which is what the call cannot avoid; and the working
// hours test that the capture check runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/jornada.h"
#include "soporte/carpeta_temporal.h"

namespace {

using namespace std::chrono_literals;

class AlmacenFijo final : public agente::AlmacenSeguro {
 public:
  agente::Esperado<std::optional<std::string>, std::string> leer() override {
    return std::optional<std::string>("tok");
  }
  agente::Esperado<agente::Nada, std::string> guardar(const std::string&) override { return agente::Nada{}; }
  agente::Esperado<agente::Nada, std::string> borrar() override { return agente::Nada{}; }
};

// One linked agent over a full queue, built once and shared by both status benchmarks so that
// they read the same file in the same run.
struct AgenteLleno {
  agente::pruebas::CarpetaTemporal carpeta;
  std::shared_ptr<agente::AgenteImpl> agente;
  std::string ruta_cola;

  AgenteLleno() {
    agente::Config config;
    config.urlApi = "http://127.0.0.1:9";  // never contacted: no cycle runs
    const std::u8string dir = carpeta.ruta().u8string();
    config.dirDatos = std::string(dir.begin(), dir.end());
    config.nombreEquipo = "PC-BENCH";
    config.versionAgente = "0.1.0";
    config.versionSo = "10.0";
    config.plataforma = "windows";
    config.dominiosSoportados = false;
    auto creado = agente::AgenteImpl::crear(std::move(config), std::make_unique<AlmacenFijo>());
    if (!creado) std::abort();
    agente = *creado;

    const agente::Instante t0(std::chrono::seconds(1'700'000'000));
    std::int64_t n = 0;
    while (n < agente::MAXIMO_EVENTOS_COLA) {
      std::vector<agente::Evento> lote;
      for (int i = 0; i < 10000; ++i, ++n) {
        std::string id = std::to_string(n);
        id.insert(0, 26 - id.size(), '0');
        lote.push_back(
            agente::Sesion{std::move(id), agente::TipoEventoSesion::bloqueo, t0 + std::chrono::seconds(n)});
      }
      if (!agente->cola().encolar_eventos(lote)) std::abort();
    }
    for (int i = 0; i < 19; ++i) {
      std::string id = "C" + std::to_string(i);
      id.insert(1, 25 - (id.size() - 1), '0');
      if (!agente->cola().insertar_captura({id, id + ".jpg", "2024-05-06T10:00:00.000Z", 0})) std::abort();
    }
    if (!agente->cola().guardar_kv("aviso_aceptado", "v1")) std::abort();
    const std::u8string cola = (carpeta.ruta() / "cola.sqlite3").u8string();
    ruta_cola.assign(cola.begin(), cola.end());
  }
};

AgenteLleno& agente_lleno() {
  static AgenteLleno lleno;
  return lleno;
}

void BM_Estado_Agente(benchmark::State& estado) {
  AgenteLleno& lleno = agente_lleno();
  for (auto _ : estado) {
    agente::Estado s = lleno.agente->estado();
    if (s.pendientes != agente::MAXIMO_EVENTOS_COLA || s.capturasPendientes != 19) {
      estado.SkipWithError("conteos inesperados");
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Estado_Agente)->Unit(benchmark::kMicrosecond);

// The floor: one statement, prepared once, on its own connection to the same file.
void BM_Estado_ConteoDesnudoEventos(benchmark::State& estado) {
  AgenteLleno& lleno = agente_lleno();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(lleno.ruta_cola.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    estado.SkipWithError("no abre");
    return;
  }
  sqlite3_stmt* contar = nullptr;
  sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM eventos", -1, &contar, nullptr);
  for (auto _ : estado) {
    sqlite3_reset(contar);
    if (sqlite3_step(contar) != SQLITE_ROW ||
        sqlite3_column_int64(contar, 0) != agente::MAXIMO_EVENTOS_COLA) {
      estado.SkipWithError("conteo inesperado");
    }
  }
  sqlite3_finalize(contar);
  sqlite3_close_v2(db);
}
BENCHMARK(BM_Estado_ConteoDesnudoEventos)->Unit(benchmark::kMicrosecond);

void BM_Jornada_EnJornada(benchmark::State& estado) {
  agente::Politica politica = agente::Politica::por_defecto();
  politica.jornada = agente::Jornada{"America/Santiago", {1, 2, 3, 4, 5}, "08:00", "17:00"};
  agente::Instante t(std::chrono::seconds(1'714'989'600));  // 2024-05-06T10:00:00Z, a Monday
  std::int64_t dentro = 0;
  for (auto _ : estado) {
    dentro += agente::en_jornada(politica, t) ? 1 : 0;
    t += 7min + 13s;  // every weekday and hour, and the zone's changes, over the run
  }
  benchmark::DoNotOptimize(dentro);
}
BENCHMARK(BM_Jornada_EnJornada);

}  // namespace
