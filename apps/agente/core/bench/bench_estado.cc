// The host's once-a-second status call on a linked agent whose queue holds 10000, 100000 and
// 200000 events (and 19 captures), through the agent and through the C interface, next to the
// two counts as the status once took them (COUNT(*) over each table, each statement prepared
// on every call) on the same file; and the working hours test that the capture check runs.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "agente/agente_impl.h"
#include "agente/jornada.h"
#include "ffi/ffi.h"
#include "municipal_aparte.h"
#include "soporte/carpeta_temporal.h"

namespace {

using namespace std::chrono_literals;
using agente::bench::AgenteC;
using agente::bench::MunicipalAparte;

constexpr std::int64_t kCapturas = 19;

// digitos with zeros in front, ancho characters in all.
std::string relleno(const std::string& digitos, std::size_t ancho) {
  return std::string(ancho - digitos.size(), '0') + digitos;
}

// One linked agent over a queue of n events, built once per size and shared by the status
// benchmarks so that they read the same file in the same run. Nothing here runs a cycle.
struct AgenteLleno {
  agente::pruebas::CarpetaTemporal carpeta;
  std::unique_ptr<AgenteC> h;
  std::string ruta_cola;
  bool listo = false;

  explicit AgenteLleno(std::int64_t n) {
    h = std::make_unique<AgenteC>(MunicipalAparte::unico(), carpeta.ruta());
    if (!*h) return;
    agente::Cola& cola = h->impl().cola();
    const agente::Instante t0(std::chrono::seconds(1'700'000'000));
    for (std::int64_t i = 0; i < n;) {
      std::vector<agente::Evento> lote;
      for (int j = 0; j < 10000 && i < n; ++j, ++i) {
        std::string id = relleno(std::to_string(i), 26);
        lote.push_back(
            agente::Sesion{std::move(id), agente::TipoEventoSesion::bloqueo, t0 + std::chrono::seconds(i)});
      }
      if (!cola.encolar_eventos(lote)) return;
    }
    for (int i = 0; i < kCapturas; ++i) {
      const std::string id = "C" + relleno(std::to_string(i), 25);
      if (!cola.insertar_captura({id, id + ".jpg", "2024-05-06T10:00:00.000Z", 0})) return;
    }
    if (!cola.guardar_kv("aviso_aceptado", "v1")) return;
    const std::u8string ruta = (carpeta.ruta() / "cola.sqlite3").u8string();
    ruta_cola.assign(ruta.begin(), ruta.end());
    listo = true;
  }
};

AgenteLleno* agente_lleno(benchmark::State& estado) {
  static std::map<std::int64_t, std::unique_ptr<AgenteLleno>> llenos;
  if (!MunicipalAparte::unico().listo()) {
    estado.SkipWithError("el servidor falso no arranco");
    return nullptr;
  }
  const std::int64_t n = estado.range(0);
  auto& lleno = llenos[n];
  if (!lleno) lleno = std::make_unique<AgenteLleno>(n);
  if (!lleno->listo) {
    estado.SkipWithError("no se pudo llenar la cola");
    return nullptr;
  }
  return lleno.get();
}

void tamanios(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->Arg(agente::MAXIMO_EVENTOS_COLA)->Unit(benchmark::kMicrosecond);
}

void BM_Estado_Agente(benchmark::State& estado) {
  AgenteLleno* lleno = agente_lleno(estado);
  if (lleno == nullptr) return;
  agente::Agente& agente = *lleno->h->get()->agente;
  for (auto _ : estado) {
    agente::Estado s = agente.estado();
    if (s.pendientes != estado.range(0) || s.capturasPendientes != kCapturas) {
      estado.SkipWithError("conteos inesperados");
    }
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Estado_Agente)->Apply(tamanios);

void BM_Estado_InterfazC(benchmark::State& estado) {
  AgenteLleno* lleno = agente_lleno(estado);
  if (lleno == nullptr) return;
  const std::string esperado = "\"pendientes\":" + std::to_string(estado.range(0)) + ",";
  for (auto _ : estado) {
    char* texto = agente_estado(lleno->h->get());
    if (texto == nullptr || std::string_view(texto).find(esperado) == std::string_view::npos) {
      estado.SkipWithError("conteos inesperados");
    }
    agente_liberar_cadena(texto);
  }
}
BENCHMARK(BM_Estado_InterfazC)->Apply(tamanios);

// The two counts as the status once took them, on their own connection to the same file.
void BM_Estado_ConteosConCountAntes(benchmark::State& estado) {
  AgenteLleno* lleno = agente_lleno(estado);
  if (lleno == nullptr) return;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(lleno->ruta_cola.c_str(), &db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    estado.SkipWithError("no abre");
    sqlite3_close_v2(db);
    return;
  }
  for (auto _ : estado) {
    std::int64_t conteos[2] = {-1, -1};
    const char* sentencias[2] = {"SELECT COUNT(*) FROM eventos", "SELECT COUNT(*) FROM capturas"};
    for (int i = 0; i < 2; ++i) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sentencias[i], -1, &st, nullptr);
      if (sqlite3_step(st) == SQLITE_ROW) conteos[i] = sqlite3_column_int64(st, 0);
      sqlite3_finalize(st);
    }
    if (conteos[0] != estado.range(0) || conteos[1] != kCapturas) estado.SkipWithError("conteo inesperado");
  }
  sqlite3_close_v2(db);
}
BENCHMARK(BM_Estado_ConteosConCountAntes)->Apply(tamanios);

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
