// What a start costs with a full queue (200000 events, 19 captures and a whole link's kv values):
// opening the queue file as the agent does, and creating the whole agent (the queue, the HTTPS
// client and the restore of the last run), each on the same file in every iteration. Next to
// them, what reading the whole file through SQLite's own check would add to a start: the price
// of finding damage before any statement meets it, which the agent does not pay.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "agente/agente_impl.h"
#include "ayuda_bench.h"
#include "cola/cola.h"
#include "modelo/identidad.h"
#include "soporte/carpeta_temporal.h"

namespace {

using agente::AgenteImpl;
using agente::Cola;

constexpr std::int64_t kEventos = 200000;
constexpr int kCapturas = 19;

std::string relleno(const std::string& digitos, std::size_t ancho) {
  return std::string(ancho - digitos.size(), '0') + digitos;
}

// The data folder of a linked PC whose queue is full, built once for the whole run.
struct ColaLlena {
  agente::pruebas::CarpetaTemporal carpeta;
  bool lista = false;

  ColaLlena() {
    auto abierta = Cola::abrir(ruta());
    if (!abierta) return;
    Cola cola = std::move(abierta).value();
    const agente::Instante t0(std::chrono::seconds(1'700'000'000));
    for (std::int64_t i = 0; i < kEventos;) {
      std::vector<agente::Evento> lote;
      for (int j = 0; j < 10000 && i < kEventos; ++j, ++i) {
        lote.push_back(agente::Sesion{relleno(std::to_string(i), 26), agente::TipoEventoSesion::bloqueo,
                                      t0 + std::chrono::seconds(i)});
      }
      if (!cola.encolar_eventos(lote)) return;
    }
    for (int i = 0; i < kCapturas; ++i) {
      const std::string id = "C" + relleno(std::to_string(i), 25);
      if (!cola.insertar_captura({id, id + ".jpg", "2024-05-06T10:00:00.000Z", 0})) return;
    }
    const agente::Perfil perfil{"ag-bench", {"pruebas", "Municipalidad de Pruebas"}, {"Ana", "Soto", ""}};
    if (!cola.cambiar_kv({{"slug", "pruebas"},
                          {"aviso_aceptado", "v1"},
                          {"perfil", perfil.a_texto()},
                          {"politica", agente::Politica::por_defecto().a_texto()}})) {
      return;
    }
    lista = true;
  }

  std::filesystem::path ruta() const { return carpeta.ruta() / "cola.sqlite3"; }
};

ColaLlena* cola_llena(benchmark::State& estado) {
  static ColaLlena llena;
  if (!llena.lista) {
    estado.SkipWithError("no se pudo llenar la cola");
    return nullptr;
  }
  return &llena;
}

// The queue file opened as a start opens it.
void BM_Arranque_AbrirCola(benchmark::State& estado) {
  ColaLlena* llena = cola_llena(estado);
  if (llena == nullptr) return;
  for (auto _ : estado) {
    auto abierta = Cola::abrir_apartando_danada(llena->ruta(), "2024-05-06T100000Z");
    if (!abierta || abierta->apartada) estado.SkipWithError("la cola no abrio");
    benchmark::DoNotOptimize(abierta);
  }
}
BENCHMARK(BM_Arranque_AbrirCola)->Unit(benchmark::kMillisecond);

// The whole creation of a linked agent on that folder; its release is not timed.
void BM_Arranque_CrearAgente(benchmark::State& estado) {
  ColaLlena* llena = cola_llena(estado);
  if (llena == nullptr) return;
  const agente::Config config =
      agente::bench::config_bench(llena->carpeta.ruta(), "http://127.0.0.1:9/api/v1");
  for (auto _ : estado) {
    auto creado = AgenteImpl::crear(config, std::make_unique<agente::bench::AlmacenFijo>("tok-bench"));
    if (!creado) {
      estado.SkipWithError("no se pudo crear el agente");
      break;
    }
    estado.PauseTiming();
    if ((*creado)->estado().fase != agente::FaseAgente::vinculado) estado.SkipWithError("no quedo vinculado");
    creado->reset();
    estado.ResumeTiming();
  }
}
BENCHMARK(BM_Arranque_CrearAgente)->Unit(benchmark::kMillisecond);

void BM_Arranque_QuickCheck(benchmark::State& estado) {
  ColaLlena* llena = cola_llena(estado);
  if (llena == nullptr) return;
  const std::u8string ruta = llena->ruta().u8string();
  for (auto _ : estado) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(reinterpret_cast<const char*>(ruta.c_str()), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (sqlite3_exec(db, "PRAGMA quick_check", nullptr, nullptr, nullptr) != SQLITE_OK)
      estado.SkipWithError("quick_check fallo");
    sqlite3_close_v2(db);
  }
}
BENCHMARK(BM_Arranque_QuickCheck)->Unit(benchmark::kMillisecond);

}  // namespace
