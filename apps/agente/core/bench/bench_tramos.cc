// The host delivers a sample every 2 s and nearly every one keeps the open segment; each must
// stay within 2 µs with a 300-character title and 50 title patterns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "patrones_realistas.h"
#include "texto/texto.h"
#include "tramos/tramos.h"

namespace agente {
namespace {

using namespace std::chrono_literals;

const Instante kInicio = Instante(std::chrono::seconds(1'700'000'000));

Politica politica_con_50_patrones() {
  Politica p;
  p.patronesTituloExcluidos = bench::patrones_realistas();
  return p;
}

// A plain office title of exactly 300 characters that no pattern matches.
std::string titulo_300() {
  const std::string pieza =
      "Informe de gestión municipal — Dirección de Obras: revisión de permisos de edificación, "
      "año 2024, expediente N° 4521 (versión final) ";
  std::string titulo;
  while (contar_caracteres(titulo) < 300) titulo += pieza;
  return primeros_caracteres(titulo, 300);
}

Muestra muestra(std::string titulo) {
  return Muestra{AppInfo{"winword.exe", "Microsoft Word"}, std::move(titulo), std::nullopt, 1.0};
}

// The usual case: the same sample again.
void BM_Tramos_MuestraSinCambios(benchmark::State& estado) {
  Tramos tramos = Tramos::nuevo(politica_con_50_patrones(), kInicio);
  const Muestra m = muestra(titulo_300());
  Instante ahora = kInicio;
  tramos.procesar_muestra(m, ahora);
  for (auto _ : estado) {
    ahora += 1ns;  // the segment stays under 300 s for every iteration
    auto eventos = tramos.procesar_muestra(m, ahora);
    benchmark::DoNotOptimize(eventos);
  }
}
BENCHMARK(BM_Tramos_MuestraSinCambios);

// The segment stays, but every sample's raw title differs from the previous one (blanks
// around it), so each one is trimmed, matched against all patterns and cut again.
void BM_Tramos_MuestraSinCambiosTituloReleido(benchmark::State& estado) {
  Tramos tramos = Tramos::nuevo(politica_con_50_patrones(), kInicio);
  const Muestra muestras[] = {muestra(titulo_300()), muestra(std::string(" ").append(titulo_300()))};
  Instante ahora = kInicio;
  tramos.procesar_muestra(muestras[0], ahora);
  std::size_t i = 0;
  for (auto _ : estado) {
    ahora += 1ns;
    auto eventos = tramos.procesar_muestra(muestras[++i % 2], ahora);
    benchmark::DoNotOptimize(eventos);
  }
}
BENCHMARK(BM_Tramos_MuestraSinCambiosTituloReleido);

// One pass of the 50 patterns over a 300-character title.
void BM_Tramos_FiltroExcluye(benchmark::State& estado) {
  const FiltroTitulos filtro = FiltroTitulos::desde_politica(politica_con_50_patrones());
  const std::string titulo = titulo_300();
  for (auto _ : estado) benchmark::DoNotOptimize(filtro.excluye(titulo));
}
BENCHMARK(BM_Tramos_FiltroExcluye);

// Compiling the patterns, once per policy.
void BM_Tramos_FiltroDesdePolitica(benchmark::State& estado) {
  const Politica p = politica_con_50_patrones();
  for (auto _ : estado) benchmark::DoNotOptimize(FiltroTitulos::desde_politica(p));
}
BENCHMARK(BM_Tramos_FiltroDesdePolitica)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace agente
