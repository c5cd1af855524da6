// An hour of recording at the speed of the CPU: the core's share of what a working PC costs.
//
// BM_Grabacion_HoraAcelerada/N: a linked agent on a hand-moved clock, fed as the Windows
// program feeds it (a sample every 2 s whose window title changes every N seconds, so a
// UsoApp event closes every N seconds) and synchronised as its sync thread does (an unforced
// cycle every 500 ms: uploads, the heartbeat every 60 s), against the fake municipality
// server in a child process over loopback. One simulated hour is 1800 samples and 7200 cycles
// with real requests; what the process spent on it is the core's CPU per hour of recording
// (counter cpu_s_por_hora_grabada; goal: under 1 s). The wake-ups themselves (7200 timed
// waits per hour, with their cold caches) are not part of it.
//
// BM_Grabacion_TiempoReal: the same in real time, wake-ups included: a started agent (its own
// sync thread) fed a sample every 2 s by this thread, the title changing every 10 s, for
// ZELVO_BENCH_GRABACION_SEG seconds (60). Counters: the process's CPU per hour, this thread's
// (the samples) and the sync thread's, and the context switches per second of every thread
// (the sync thread's alone too).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "agente/agente_impl.h"
#include "ayuda_bench.h"
#include "municipal_aparte.h"
#include "soporte/carpeta_temporal.h"

namespace agente::bench {
namespace {

// Both faces move only when the loop says so.
class RelojMovido final : public Reloj {
 public:
  Instante ahora_utc() const override {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return utc_;
  }
  InstanteMonotono ahora_monotono() const override {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    return monotono_;
  }
  void avanzar(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> bloqueo(mutex_);
    utc_ += d;
    monotono_ += d;
  }

 private:
  mutable std::mutex mutex_;
  Instante utc_ = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  InstanteMonotono monotono_ = std::chrono::steady_clock::now();
};

Config config_de(const MunicipalAparte& municipal, const std::filesystem::path& dir) {
  Config config = config_bench(dir, municipal.url_api());
  config.dominiosSoportados = false;
  return config;
}

Muestra muestra_en(int segundo, int cambio_titulo_s) {
  Muestra muestra;
  muestra.app = AppInfo{"winword.exe", "Microsoft Word"};
  muestra.titulo = "Informe " + std::to_string(segundo / cambio_titulo_s) + " - Word";
  muestra.inactivoSeg = 1.0;
  return muestra;
}

void BM_Grabacion_HoraAcelerada(benchmark::State& estado) {
  MunicipalAparte& municipal = MunicipalAparte::unico();
  if (!municipal.listo()) {
    estado.SkipWithError("el servidor falso no arranco");
    return;
  }
  const auto cambio_titulo_s = static_cast<int>(estado.range(0));
  for (auto _ : estado) {
    pruebas::CarpetaTemporal carpeta;
    const Config config = config_de(municipal, carpeta.ruta());
    auto reloj = std::make_shared<RelojMovido>();
    OpcionesAgente opciones;
    opciones.reloj = reloj;
    if (!plantar_vinculo(carpeta.ruta())) std::abort();
    auto creado = AgenteImpl::crear(config, std::make_unique<AlmacenFijo>(municipal.token()), opciones);
    if (!creado) {
      estado.SkipWithError(creado.error().texto().c_str());
      return;
    }
    AgenteImpl& agente = **creado;
    agente.fijar_permisos(Permisos{true, true, false});
    agente.registrar_inicio_sesion();
    // The first cycle fetches the policy and sends the first heartbeat: start-up, not the hour.
    agente.ciclo_sincronizacion(true);

    const auto real_antes = std::chrono::steady_clock::now();
    const double proceso_antes = cpu_proceso_s();
    const double hilo_antes = cpu_hilo_actual_s();
    constexpr int kCiclosPorHora = 7200;  // 500 ms each
    for (int ciclo = 0; ciclo < kCiclosPorHora; ++ciclo) {
      reloj->avanzar(std::chrono::milliseconds(500));
      if (ciclo % 4 == 0) agente.registrar_muestra(muestra_en(ciclo / 2, cambio_titulo_s));
      agente.ciclo_sincronizacion(false);
    }
    const double proceso = cpu_proceso_s() - proceso_antes;
    const double hilo = cpu_hilo_actual_s() - hilo_antes;
    estado.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - real_antes).count());
    estado.counters["cpu_s_por_hora_grabada"] = proceso;
    estado.counters["hilo_s_por_hora_grabada"] = hilo;
    const Estado final = agente.estado();
    estado.counters["pendientes_al_final"] = static_cast<double>(final.pendientes);
    if (final.ultimoError) estado.counters["con_error"] = 1;
  }
}
BENCHMARK(BM_Grabacion_HoraAcelerada)
    ->Arg(2)
    ->Arg(10)
    ->Arg(60)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Context switches of this process's threads so far: all of them, and the one with that name.
std::pair<double, double> cambios_de_contexto(const std::string& nombre) {
  double todos = 0;
  double del_hilo = 0;
  std::error_code ec;
  for (const auto& tarea : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(tarea.path() / "comm");
    std::string leido;
    std::getline(comm, leido);
    std::ifstream status(tarea.path() / "status");
    double suma = 0;
    for (std::string linea; std::getline(status, linea);) {
      if (linea.find("ctxt_switches:") != std::string::npos)
        suma += std::atof(linea.substr(linea.find(':') + 1).c_str());
    }
    todos += suma;
    if (leido == nombre) del_hilo += suma;
  }
  return {todos, del_hilo};
}

void BM_Grabacion_TiempoReal(benchmark::State& estado) {
  MunicipalAparte& municipal = MunicipalAparte::unico();
  if (!municipal.listo()) {
    estado.SkipWithError("el servidor falso no arranco");
    return;
  }
  const char* valor = std::getenv("ZELVO_BENCH_GRABACION_SEG");
  const double segundos = valor != nullptr && std::atof(valor) > 0 ? std::atof(valor) : 60;
  for (auto _ : estado) {
    pruebas::CarpetaTemporal carpeta;
    if (!plantar_vinculo(carpeta.ruta())) std::abort();
    auto creado = AgenteImpl::crear(config_de(municipal, carpeta.ruta()),
                                    std::make_unique<AlmacenFijo>(municipal.token()));
    if (!creado) {
      estado.SkipWithError(creado.error().texto().c_str());
      return;
    }
    AgenteImpl& agente = **creado;
    agente.iniciar();
    agente.fijar_permisos(Permisos{true, true, false});
    // Until the first cycle has talked to the server (policy, heartbeat), at most 10 s.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!agente.estado().ultimoLatido && std::chrono::steady_clock::now() < limite)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));

    const auto inicio = std::chrono::steady_clock::now();
    const double proceso_antes = cpu_proceso_s();
    const double muestras_antes = cpu_hilo_actual_s();
    const auto hilo_sync_antes = cpu_hilo_s(NOMBRE_HILO_SINCRONIZACION);
    const auto [todos_antes, sync_antes] = cambios_de_contexto(NOMBRE_HILO_SINCRONIZACION);
    auto siguiente = inicio;
    for (int segundo = 0; segundo < segundos; segundo += 2) {
      agente.registrar_muestra(muestra_en(segundo, 10));
      siguiente += std::chrono::seconds(2);
      std::this_thread::sleep_until(siguiente);
    }
    const double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    const double proceso = cpu_proceso_s() - proceso_antes;
    const double muestras = cpu_hilo_actual_s() - muestras_antes;
    const auto hilo_sync_despues = cpu_hilo_s(NOMBRE_HILO_SINCRONIZACION);
    const auto [todos_despues, sync_despues] = cambios_de_contexto(NOMBRE_HILO_SINCRONIZACION);
    estado.SetIterationTime(real);
    estado.counters["cpu_s_por_hora"] = proceso * 3600.0 / real;
    // The host's share (this thread: the samples) and the sync thread's.
    estado.counters["muestras_s_por_hora"] = muestras * 3600.0 / real;
    if (hilo_sync_antes && hilo_sync_despues)
      estado.counters["hilo_sync_s_por_hora"] = (*hilo_sync_despues - *hilo_sync_antes) * 3600.0 / real;
    estado.counters["cambios_por_s"] = (todos_despues - todos_antes) / real;
    estado.counters["cambios_por_s_hilo_sync"] = (sync_despues - sync_antes) / real;
    estado.counters["pendientes_al_final"] = static_cast<double>(agente.estado().pendientes);
    agente.detener();
  }
}
BENCHMARK(BM_Grabacion_TiempoReal)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace agente::bench
