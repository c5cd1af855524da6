#include "win/mod/app_win.h"

namespace zelvo {

void App::iniciar_vinculacion(const std::string&) {}

void App::procesar_mensajes_ui() {}

void App::cancelar_vinculacion() {}

void App::alternar_pausa() {}

void App::ver_mi_actividad() {}

}  // namespace zelvo
