// The capture check, every 15 seconds on the UI thread: the host's own gates first, the agent
// last, and the work itself on a thread of its own.
#include <thread>

#include "captura/captura_win.h"
#include "comun/raii_win.h"
#include "win/mod/app_win.h"

namespace zelvo {

void App::revisar_captura() {
  const std::optional<agente::Estado> estado = instantanea.copia();
  if (!nucleo || !estado) return;
  // A capture still running: two never overlap.
  if (capturando->load()) return;
  if (bloqueado.copia() || suspendido.copia()) return;
  // The desktop that gets the input cannot be opened: a secure desktop (UAC, Ctrl+Alt+Del) or
  // another session's. A copy would show nothing of the user's work.
  HDESK entrada = OpenInputDesktop(0, FALSE, DESKTOP_SWITCHDESKTOP);
  if (entrada == nullptr || entrada == reinterpret_cast<HDESK>(INVALID_HANDLE_VALUE)) return;
  EscritorioPropio(entrada).reset();  // only whether it opens matters
  // Asked last: a yes also starts the agent's pause between attempts.
  if (!nucleo->debe_capturar()) return;

  capturando->exchange(true);
  TrabajoCaptura trabajo{nucleo, capturando, estado->politica.capturasEscala,
                         estado->politica.capturasCalidad};
  try {
    std::thread(capturar_pantallas, std::move(trabajo)).detach();
  } catch (...) {
    // No thread, no capture: clear the flag so that the next check can try again.
    capturando->store(false);
  }
}

}  // namespace zelvo
