#include "win/mod/app_win.h"

namespace zelvo {

void App::mostrar_ventana_estado() {}

void App::actualizar_ventanas() {}

void App::confirmar_desvincular() {}

}  // namespace zelvo
