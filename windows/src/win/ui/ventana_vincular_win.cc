#include "win/mod/app_win.h"

namespace zelvo {

void App::abrir_ventana_vincular() {}

void App::crear_ventana_vincular() {}

void App::actualizar_ventana_vincular() {}

}  // namespace zelvo
