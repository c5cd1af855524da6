// The queue text of a typical application segment, written and read, beside a plain
// nlohmann::json parse and dump of the same text (the goal: within 3 times of those).

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "modelo/evento.h"

namespace {

using namespace std::chrono;

agente::Evento uso_app_tipico() {
  const agente::Instante inicio = sys_days{2024y / 5 / 6} + 9h + 15min + 2s + 345ms;
  return agente::UsoApp{
      "01HZX3Q4D5E6F7G8H9J0K1M2N3", inicio, inicio + 4min + 12s + 678ms,
      agente::AppInfo{"msedge.exe", "Microsoft Edge"},
      agente::Ventana{"Resolución de alcaldía N.º 245-2024: revisión de presupuesto participativo",
                      "transparencia.munilima.gob.pe"}};
}

void BM_Evento_a_texto(benchmark::State& estado) {
  const agente::Evento e = uso_app_tipico();
  for (auto _ : estado) benchmark::DoNotOptimize(e.a_texto());
}
BENCHMARK(BM_Evento_a_texto);

void BM_Evento_desde_texto(benchmark::State& estado) {
  const std::string texto = uso_app_tipico().a_texto();
  for (auto _ : estado) benchmark::DoNotOptimize(agente::Evento::desde_texto(texto));
}
BENCHMARK(BM_Evento_desde_texto);

void BM_nlohmann_dump(benchmark::State& estado) {
  const nlohmann::json valor = nlohmann::json::parse(uso_app_tipico().a_texto());
  for (auto _ : estado) benchmark::DoNotOptimize(valor.dump());
}
BENCHMARK(BM_nlohmann_dump);

void BM_nlohmann_parse(benchmark::State& estado) {
  const std::string texto = uso_app_tipico().a_texto();
  for (auto _ : estado) benchmark::DoNotOptimize(nlohmann::json::parse(texto));
}
BENCHMARK(BM_nlohmann_parse);

}  // namespace
