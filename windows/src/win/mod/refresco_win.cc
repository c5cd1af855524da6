#include "win/mod/app_win.h"

namespace zelvo {

void App::refrescar(bool forzar_icono) {
  std::optional<agente::Estado> e;
  if (nucleo) e = nucleo->estado();
  const bool vinculado = e && e->fase == agente::FaseAgente::vinculado;
  const bool fase_vinculando = e && e->fase == agente::FaseAgente::vinculando;
  std::optional<std::string> slug;
  if (e && e->municipalidad) slug = e->municipalidad->slug;
  instantanea.poner(std::move(e));
  if (vinculado) completar_vinculacion_visible(slug);
  vinculando.poner(fase_vinculando || solicitud_en_curso.copia());
  actualizar_icono(forzar_icono);
  actualizar_ventanas();
}

}  // namespace zelvo
