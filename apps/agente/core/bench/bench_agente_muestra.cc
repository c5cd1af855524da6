// The host hands the agent a sample every 2 s from its UI thread, and nearly every one keeps
// the open segment: that call must stay under 5 µs. It takes the state lock and runs the
// segment builder; with nothing closed, the queue is not touched.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "agente/agente_impl.h"
#include "ayuda_bench.h"

namespace agente {
namespace {

std::string titulo_300() {
  std::string titulo;
  while (titulo.size() < 300) titulo += "Informe trimestral de presupuesto municipal - ";
  titulo.resize(300);
  return titulo;
}

void BM_Agente_RegistrarMuestraSinCambios(benchmark::State& estado) {
  const auto carpeta =
      std::filesystem::temp_directory_path() /
      ("bench_agente_muestra_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  Config config;
  // Never contacted: no cycle runs here.
  config.urlApi = "http://127.0.0.1:9/api/v1";
  const std::u8string ruta = carpeta.u8string();
  config.dirDatos = std::string(ruta.begin(), ruta.end());
  config.nombreEquipo = "PC";
  config.versionAgente = "0.1.0";
  config.versionSo = "10";
  config.plataforma = "windows";
  {
    if (!bench::plantar_vinculo(carpeta)) std::abort();
    auto agente = AgenteImpl::crear(config, std::make_unique<bench::AlmacenFijo>());
    if (!agente) {
      estado.SkipWithError(agente.error().texto().c_str());
      return;
    }
    const Muestra muestra{AppInfo{"winword.exe", "Microsoft Word"}, titulo_300(), std::nullopt, 1.0};
    (*agente)->registrar_muestra(muestra);
    for (auto _ : estado) (*agente)->registrar_muestra(muestra);
    if ((*agente)->cola().contar_eventos() != 0) estado.SkipWithError("a segment was closed");
  }
  std::error_code ec;
  std::filesystem::remove_all(carpeta, ec);
}
BENCHMARK(BM_Agente_RegistrarMuestraSinCambios);

}  // namespace
}  // namespace agente
