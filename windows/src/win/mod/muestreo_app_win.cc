// The foreground sample, every 2 seconds on the UI thread.
#include <optional>
#include <string>

#include "win/mod/app_win.h"
#include "win/sistema/primer_plano_win.h"
#include "win/sistema/reglas_muestreo.h"

namespace zelvo {

namespace {

// The app shown by a Universal Windows Platform frame: the process of its first CoreWindow
// that is not the frame's own, when its path can be read.
std::optional<std::string> ruta_app_en_marco(HWND marco, DWORD pid_marco) {
  BusquedaCoreWindow busqueda;
  busqueda.pid_marco = pid_marco;
  EnumChildWindows(marco, buscar_corewindow, reinterpret_cast<LPARAM>(&busqueda));
  if (!busqueda.encontrado) return std::nullopt;
  return ruta_ejecutable(busqueda.pid);
}

}  // namespace

void App::muestrear() {
  // The snapshot refreshed every second; the sampler never asks the agent for a new one.
  const std::optional<agente::Estado> estado = instantanea.copia();
  const std::optional<bool> registrar_titulos =
      registrar_titulos_si_muestrea(nucleo != nullptr, estado, bloqueado.copia());
  if (!registrar_titulos) return;

  agente::Muestra muestra;
  HWND primer_plano = nullptr;
  {
    auto nombres = nombres_apps.escribir();
    primer_plano = GetForegroundWindow();
    if (primer_plano) {
      DWORD pid = 0;
      GetWindowThreadProcessId(primer_plano, &pid);
      std::optional<std::string> ruta = ruta_ejecutable(pid);
      if (ruta && nombre_archivo_minusculas(*ruta) == ARCHIVO_MARCO_APLICACIONES) {
        // Otherwise the frame host itself is what the user sees.
        if (std::optional<std::string> app = ruta_app_en_marco(primer_plano, pid)) ruta = std::move(app);
      }
      if (ruta) {
        std::string archivo = nombre_archivo_minusculas(*ruta);
        if (!es_proceso_excluido(archivo)) {
          auto it = nombres->find(*ruta);
          // Read once per path for the life of the process, even if the file changes later.
          if (it == nombres->end()) it = nombres->emplace(*ruta, nombre_visible(*ruta)).first;
          muestra.app = agente::AppInfo{std::move(archivo), it->second};
        }
      }
    }
  }

  // A window of this process answers the text requests through our own window procedures:
  // the title is read with no cell held.
  if (muestra.app && *registrar_titulos) {
    exigir_sin_prestamos("GetWindowTextW");
    if (std::optional<std::string> titulo = titulo_ventana(primer_plano))
      muestra.titulo = titulo_permitido(*titulo);
  }
  muestra.inactivoSeg = segundos_inactivo();
  nucleo->registrar_muestra(muestra);
}

}  // namespace zelvo
