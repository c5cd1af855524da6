#include "win/mod/app_win.h"

namespace zelvo {

thread_local std::shared_ptr<App> APP;

std::shared_ptr<App> app_actual() { return APP; }

void notificar_evento_sesion(const std::shared_ptr<agente::Agente>& nucleo, agente::TipoEventoSesion tipo) {
  if (nucleo) (void)nucleo->registrar_evento_sesion(tipo);
}

LRESULT CALLBACK proc_ventana_principal(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept {
  return DefWindowProcW(ventana, mensaje, wparam, lparam);
}

}  // namespace zelvo
