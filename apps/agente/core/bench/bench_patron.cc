// Reading a policy's title patterns before the engine sees them: the translation of the
// Unicode-aware Perl classes and the count of character positions, each on its own. Both run
// once per pattern of every new policy, before anything is compiled.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "patrones_realistas.h"
#include "tramos/patron.h"

namespace agente {
namespace {

// The realistic fifty, and patterns that a hostile policy could send: long runs of classes,
// quoted text, nested counted repetitions and bracketed classes full of Perl classes.
std::vector<std::string> patrones(int caso) {
  if (caso == 0) return bench::patrones_realistas();
  std::string largo;
  for (int i = 0; i < 200; ++i) largo += "(?i:[\\w\\d-z]\\s*\\Q(a)\\E|\\p{Greek}{2,3}\\x{41}){1,2}";
  return {largo};
}

void BM_Patron_Traducir(benchmark::State& estado) {
  const auto lista = patrones(static_cast<int>(estado.range(0)));
  for (auto _ : estado) {
    for (const std::string& patron : lista) benchmark::DoNotOptimize(traducir_patron(patron));
  }
}
BENCHMARK(BM_Patron_Traducir)->Arg(0)->Arg(1);

void BM_Patron_Posiciones(benchmark::State& estado) {
  const auto lista = patrones(static_cast<int>(estado.range(0)));
  for (auto _ : estado) {
    for (const std::string& patron : lista) benchmark::DoNotOptimize(posiciones_patron(patron));
  }
}
BENCHMARK(BM_Patron_Posiciones)->Arg(0)->Arg(1);

}  // namespace
}  // namespace agente
