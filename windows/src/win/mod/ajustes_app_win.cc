// The settings the user changes from the tray and the status window: start at logon.
#include <string>
#include <string_view>

#include "win/mod/app_win.h"
#include "win/sistema/inicio_automatico_win.h"
#include "win/sistema/registro_win.h"
#include "win/sistema/reglas.h"

namespace zelvo {

namespace {
constexpr std::string_view MENSAJE_INICIO_NO_ACTIVADO = "No se pudo activar el inicio automático.";
}

void App::cambiar_inicio_automatico(bool activar) {
  if (activar) {
    if (!guardar_valor_registro(CLAVE_RUN, VALOR_RUN, valor_inicio_automatico(ruta_ejecutable()))) {
      mensaje_estado.poner(std::string(MENSAJE_INICIO_NO_ACTIVADO));
    }
  } else {
    borrar_valor_registro(CLAVE_RUN, VALOR_RUN);
  }
  actualizar_ventanas();
}

}  // namespace zelvo
