// The body of one upload batch (500 typical events): built as a value tree and written out, as
// the upload once did, next to the direct writer that the upload uses now. Both give the same
// bytes; the tests compare them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "agente/subida_lote.h"
#include "modelo/json.h"

namespace agente {
namespace {

// A typical closed segment, as in the upload benchmarks.
Evento evento(std::int64_t n) {
  std::string id = std::to_string(n);
  id.insert(0, 26 - id.size(), '0');
  const Instante inicio = Instante(std::chrono::seconds(1'714'989'600)) + std::chrono::milliseconds(n * 1000);
  if (n % 10 == 9) return Inactividad{std::move(id), inicio, inicio + std::chrono::seconds(300)};
  return UsoApp{std::move(id),
                inicio,
                inicio + std::chrono::seconds(5),
                {"C:\\Program Files\\Editor\\editor.exe", "Editor"},
                {"Informe mensual de la municipalidad - Editor", std::nullopt}};
}

LoteEventos lote_tipico() {
  LoteEventos lote;
  for (std::int64_t n = 0; n < EVENTOS_POR_LOTE; ++n) lote.eventos.push_back(evento(n));
  return lote;
}

void BM_Cuerpo_ArbolAntes(benchmark::State& estado) {
  const LoteEventos lote = lote_tipico();
  std::size_t bytes = 0;
  for (auto _ : estado) {
    const std::string texto = texto_de_valor(lote.a_valor());
    bytes += texto.size();
    benchmark::DoNotOptimize(texto.data());
  }
  estado.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Cuerpo_ArbolAntes)->Unit(benchmark::kMicrosecond);

void BM_Cuerpo_Directo(benchmark::State& estado) {
  LoteEventos lote = lote_tipico();
  for (const Evento& e : lote.eventos) lote.total += e.a_texto().size();
  if (lote.a_texto() != texto_de_valor(lote.a_valor())) {
    estado.SkipWithError("el cuerpo directo no es el del arbol");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : estado) {
    const std::string texto = lote.a_texto();
    bytes += texto.size();
    benchmark::DoNotOptimize(texto.data());
  }
  estado.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Cuerpo_Directo)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace agente
