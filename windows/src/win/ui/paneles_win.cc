#include "win/mod/app_win.h"

namespace zelvo {

Fuentes App::obtener_fuentes() { return {}; }

}  // namespace zelvo

namespace zelvo {

LRESULT CALLBACK proc_panel(HWND ventana, UINT mensaje, WPARAM wparam, LPARAM lparam) noexcept {
  return DefWindowProcW(ventana, mensaje, wparam, lparam);
}

}  // namespace zelvo
