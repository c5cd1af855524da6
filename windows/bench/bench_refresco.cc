// The UI thread's refresh runs every second. When nothing changed it must cost no more than
// the agent's status call it makes plus 10 %: both are measured here side by side, on the same
// agent in the same run. The refresh is the part of App::refrescar that needs no Windows call
// when nothing changed: the snapshot replaced, the linking flag, the label and the comparison
// with what the shell shows (nothing is sent and no window text is set).
//
// Also the drawing of one tray icon at 16 x 16, which happens at most once per colour.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "agente/agente.h"
#include "comun/celda.h"
#include "icono/dibujo.h"
#include "icono/etiqueta.h"
#include "soporte/carpeta_temporal.h"
#include "win/mod/bandeja.h"

namespace {

class AlmacenFijo final : public agente::AlmacenSeguro {
 public:
  agente::Esperado<std::optional<std::string>, std::string> leer() override {
    return std::optional<std::string>("tok");
  }
  agente::Esperado<agente::Nada, std::string> guardar(const std::string&) override { return agente::Nada{}; }
  agente::Esperado<agente::Nada, std::string> borrar() override { return agente::Nada{}; }
};

// A linked agent with a short queue: the cheapest status call, so the refresh's own share is
// as large as it gets.
struct AgenteVinculado {
  agente::pruebas::CarpetaTemporal carpeta;
  std::shared_ptr<agente::Agente> agente;

  AgenteVinculado() {
    agente::Config config;
    config.urlApi = "http://127.0.0.1:9/api/v1";  // never contacted: the agent is not started
    const std::u8string dir = carpeta.ruta().u8string();
    config.dirDatos = std::string(dir.begin(), dir.end());
    config.nombreEquipo = "PC-BENCH";
    config.versionAgente = "0.1.0";
    config.versionSo = "10.0.19045";
    config.plataforma = "windows";
    config.dominiosSoportados = false;
    auto creado = agente::Agente::nuevo(std::move(config), std::make_unique<AlmacenFijo>());
    if (!creado) std::abort();
    agente = *creado;
    for (int i = 0; i < 50; ++i) {
      (void)agente->registrar_evento_sesion(agente::TipoEventoSesion::bloqueo);
      (void)agente->registrar_evento_sesion(agente::TipoEventoSesion::desbloqueo);
    }
  }
};

AgenteVinculado& compartido() {
  static AgenteVinculado a;
  return a;
}

void BM_EstadoDelAgente(benchmark::State& state) {
  auto& a = compartido();
  for (auto _ : state) {
    agente::Estado e = a.agente->estado();
    benchmark::DoNotOptimize(e);
  }
}
BENCHMARK(BM_EstadoDelAgente);

void BM_RefrescoSinCambios(benchmark::State& state) {
  auto& a = compartido();
  zelvo::Celda<std::optional<agente::Estado>> instantanea;
  zelvo::Celda<std::optional<zelvo::IconoMostrado>> ultimo_icono;
  zelvo::Celda<bool> vinculando{false};
  zelvo::Celda<bool> solicitud_en_curso{false};
  {
    const auto e = a.agente->estado();
    const auto etiqueta = zelvo::etiqueta_estado(e);
    ultimo_icono.poner(zelvo::IconoMostrado{etiqueta.color, zelvo::texto_tooltip(etiqueta.texto)});
  }
  for (auto _ : state) {
    std::optional<agente::Estado> e = a.agente->estado();
    const bool fase_vinculando = e && e->fase == agente::FaseAgente::vinculando;
    instantanea.poner(std::move(e));
    vinculando.poner(fase_vinculando || solicitud_en_curso.copia());
    std::optional<zelvo::PasoIcono> paso;
    {
      const auto l = instantanea.leer();
      const auto u = ultimo_icono.leer();
      paso = zelvo::paso_icono(*l, *u, false);
    }
    if (paso) state.SkipWithError("the unchanged refresh wanted to tell the shell something");
    benchmark::DoNotOptimize(paso);
  }
}
BENCHMARK(BM_RefrescoSinCambios);

void BM_DibujarIcono16(benchmark::State& state) {
  for (auto _ : state) {
    auto px = zelvo::pixeles_icono(16, zelvo::color_de(zelvo::ColorIcono::Activo));
    benchmark::DoNotOptimize(px);
  }
}
BENCHMARK(BM_DibujarIcono16);

}  // namespace
