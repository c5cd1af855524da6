/*
 * Stores a fresh agent snapshot, or none without a core, completes any visible link, then updates
 * the busy flag, icon and windows.
 */
#include "win/mod/app_win.h"

namespace zelvo {

void App::refrescar(bool forzar_icono) {
  std::optional<agente::Estado> estado;
  if (nucleo) estado = nucleo->estado();
  const bool fase_vinculando = estado && estado->fase == agente::FaseAgente::vinculando;
  instantanea.poner(std::move(estado));
  completar_vinculacion_visible();

  // Busy while the agent is linking or an enrolment request has not reported back yet.
  vinculando.poner(fase_vinculando || solicitud_en_curso.copia());
  actualizar_icono(forzar_icono);
  actualizar_ventanas();
}

}  // namespace zelvo
