// The host delivers a sample every 2 s and nearly every one keeps the open segment; each must
// stay within 2 µs with a 300-character title and 50 title patterns.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "texto/texto.h"
#include "tramos/tramos.h"

namespace agente {
namespace {

using namespace std::chrono_literals;

const Instante kInicio = Instante(std::chrono::seconds(1'700'000'000));

Politica politica_con_50_patrones() {
  Politica p;
  p.patronesTituloExcluidos = {
      "(?i)banco",
      "Correo.*privado",
      "\\d{4}-\\d{4}",
      "(?i)cuenta\\s+corriente",
      "\\b\\d{1,2}\\.\\d{3}\\.\\d{3}-[\\dkK]\\b",
      "(?i)licencia\\s+m[eé]dica",
      "^Privado",
      "(?i)contraseña|password",
      "\\w+@\\w+\\.\\w+",
      "(?i)isapre|fonasa",
      "(?i)cl[ií]nica",
      "(?i)hospital",
      "(?i)sindicato",
      "(?i)abogad[oa]",
      "(?i)facebook",
      "(?i)whatsapp",
      "(?i)instagram",
      "(?i)netflix",
      "(?i)youtube",
      "(?i)tiktok",
      "(?i)tinder",
      "(?i)apuestas?",
      "(?i)casino",
      "(?i)spotify",
      "(?i)mercado\\s*libre",
      "(?i)aliexpress",
      "(?i)reddit",
      "(?i)linkedin",
      "(?i)ofertas?\\s+de\\s+empleo",
      "(?i)curr[ií]culum",
      "(?i)renuncia",
      "(?i)embarazo",
      "(?i)iglesia",
      "(?i)partido\\s+pol[ií]tico",
      "(?i)votaci[oó]n",
      "(?i)deuda",
      "(?i)cr[eé]dito\\s+de\\s+consumo",
      "(?i)tarjeta\\s+de\\s+cr[eé]dito",
      "\\d{16}",
      "(?i)\\bcvv\\b",
      "(?i)psic[oó]log[oa]",
      "(?i)terapia",
      "(?i)diagn[oó]stico",
      "(?i)receta\\s+m[eé]dica",
      "(?i)farmacia",
      "(?i)\\bpersonal\\b.*\\bconfidencial\\b",
      "(?i)salud\\s+mental",
      "^\\s*\\[Privado\\]",
      "(?i)juegos?\\s+en\\s+l[ií]nea",
      "(?i)citas?\\s+m[eé]dicas?",
  };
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
