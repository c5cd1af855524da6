// The status text is composed every second while the status window is open, and again at every
// resize step. Each line that shows a server's text is measured once, and a line too wide is cut
// by halving, a measure per step: what that costs around a measure (here a fixed width per
// character; the window measures with the text area's font), and how many measures it takes.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "agente/agente.h"
#include "estados_medidos.h"
#include "texto/texto.h"
#include "win/ui/texto_estado.h"

namespace {

using zelvo::medidas::con_textos_largos;
using zelvo::medidas::vinculado;

void componer(benchmark::State& state, const agente::Estado& e) {
  long medidas = 0;
  const zelvo::MedidaLineas medida{[&medidas](std::string_view t) {
                                     ++medidas;
                                     return 7 * static_cast<int>(agente::contar_caracteres(t));
                                   },
                                   530};
  for (auto _ : state) {
    std::string t = zelvo::componer_texto_estado(e, medida);
    benchmark::DoNotOptimize(t);
  }
  state.counters["medidas"] =
      benchmark::Counter(static_cast<double>(medidas) / static_cast<double>(state.iterations()));
}

void BM_TextoEstadoSinMedida(benchmark::State& state) {
  const std::optional<agente::Estado> e = vinculado();
  for (auto _ : state) {
    std::string t = zelvo::componer_texto_estado(e);
    benchmark::DoNotOptimize(t);
  }
}
BENCHMARK(BM_TextoEstadoSinMedida);

void BM_TextoEstadoLineasQueCaben(benchmark::State& state) { componer(state, vinculado()); }
BENCHMARK(BM_TextoEstadoLineasQueCaben);

void BM_TextoEstadoTodoCortado(benchmark::State& state) { componer(state, con_textos_largos()); }
BENCHMARK(BM_TextoEstadoTodoCortado);

}  // namespace
