// The end of the program while an unlink worker is still inside the agent: once main is done,
// nothing that worker may reach (the capture folder's name patterns, the HTTP client, the queue)
// is destroyed under it.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include "agente/agente.h"
#include "soporte/carpeta_temporal.h"
#include "soporte/cola_leida.h"
#include "soporte/entorno_agente.h"
#include "soporte/servidor_falso.h"
#include "win/mod/app_win.h"
#include "win/mod/hilo_ui_win.h"

namespace zelvo::pruebas {
namespace {

using namespace std::chrono_literals;

// Made before every other static object of the test program, so that a process that runs static
// destructors at its end runs this one last, after the agent's own. Once armed, it lets the
// held worker go on, waits for it to finish the unlink (the capture folder's cleanup is its last
// step) and ends the process itself: with 7 when the worker got through, 8 when it did not. A
// process that ends without running static destructors never gets here.
struct Guardia {
  std::mutex mutex;
  std::condition_variable cambio;
  bool armada = false;
  bool soltar = false;
  bool terminado = false;

  ~Guardia() {
    std::unique_lock bloqueo(mutex);
    if (!armada) return;
    soltar = true;
    cambio.notify_all();
    const bool a_tiempo = cambio.wait_for(bloqueo, 30s, [&] { return terminado; });
    std::_Exit(a_tiempo ? 7 : 8);
  }
};
__attribute__((init_priority(101))) Guardia guardia;

// The unlink's forced cycle waits on the server's first reply until the guard lets it go.
agente::pruebas::Respuesta responder_reteniendo_la_primera(const agente::pruebas::Solicitud&) {
  static std::atomic<int> llegadas{0};
  if (llegadas++ == 0) {
    std::unique_lock bloqueo(guardia.mutex);
    guardia.cambio.wait(bloqueo, [] { return guardia.soltar; });
  }
  return agente::pruebas::Respuesta::json(200, "{}");
}

// What main does after its message loop, with an unlink confirmed while the server is slow: the
// agent is stopped (WM_DESTROY) and the process ends while the worker is still waiting for the
// server. Everything the test makes is left to the process's end, as the program leaves its App.
TEST(FinDelProceso, UnTrabajadorQueSigueDesvinculandoNoEncuentraNadaDestruido) {
  EXPECT_EXIT(
      {
        auto* servidor = new agente::pruebas::ServidorFalso();
        servidor->manejar_resto(responder_reteniendo_la_primera);
        auto* carpeta = new agente::pruebas::CarpetaTemporal();
        // A file nobody will upload: the agent's start and the unlink's end both match its name
        // against the capture patterns.
        std::filesystem::create_directories(carpeta->ruta() / "capturas");
        std::ofstream(carpeta->ruta() / "capturas" / "nota.txt") << "no es una captura";
        // What the link behind the token left in the queue: without it the token is no link.
        if (!escribir_kv(
                carpeta->ruta() / "cola.sqlite3",
                {{"slug", "pruebas"},
                 {"aviso_aceptado", ""},
                 {"perfil",
                  R"({"agenteId":"ag-fin","municipalidad":{"nombre":"Municipalidad de Pruebas","slug":"pruebas"},)"
                  R"("trabajador":{"apellidos":"Soto","email":"ana@pruebas.example","nombres":"Ana"}})"}}))
          std::_Exit(22);

        agente::Config config;
        config.urlApi = servidor->url_base() + "/api/v1";
        config.dirDatos = carpeta->ruta().string();
        config.nombreEquipo = "PC-PRUEBA";
        config.versionAgente = "0.1.0";
        config.versionSo = "10.0.19045";
        config.plataforma = "windows";
        config.dominiosSoportados = false;
        auto almacen = std::make_shared<AlmacenMemoria::Datos>();
        almacen->token = "tok-1";
        auto nuevo = agente::Agente::nuevo(config, std::make_unique<AlmacenMemoria>(almacen));
        if (!nuevo) std::_Exit(20);
        std::shared_ptr<agente::Agente> nucleo = *nuevo;

        {
          const std::lock_guard bloqueo(guardia.mutex);
          guardia.armada = true;
        }
        const bool lanzado = lanzar_hilo_desligado([nucleo] {
          hilo_desvincular(nucleo, nullptr);
          const std::lock_guard bloqueo(guardia.mutex);
          guardia.terminado = true;
          guardia.cambio.notify_all();
        });
        if (!lanzado || !servidor->esperar_solicitudes(1, 30s)) std::_Exit(21);

        nucleo->detener();
        terminar_proceso(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zelvo::pruebas
