#include <string>

#include "win/mod/app_win.h"
#include "win/sistema/registro_win.h"

namespace zelvo {

namespace {
constexpr std::string_view ERROR_INICIO_AUTOMATICO = "No se pudo activar el inicio automático.";
}

void App::cambiar_inicio_automatico(bool activar) {
  if (activar) {
    std::string valor = "\"";
    valor += ruta_ejecutable();
    valor += '"';
    if (!guardar_valor_registro(CLAVE_RUN, VALOR_INICIO_AUTOMATICO, valor)) {
      mensaje_estado.poner(std::string(ERROR_INICIO_AUTOMATICO));
    }
  } else {
    borrar_valor_registro(CLAVE_RUN, VALOR_INICIO_AUTOMATICO);
  }
  actualizar_ventanas();
}

}  // namespace zelvo
