/*
 * Works out the link window's view from the snapshot alone, with no Windows call. A pending code
 * puts the window in the pending phase even when the agent is linked. Otherwise a linked agent
 * gives the done phase, and anything else keeps the identifier phase.
 */
#include "win/ui/vista_vincular.h"

#include "comun/texto_mostrable.h"
#include "texto/texto.h"
#include "win/ui/diseno.h"

namespace zelvo {

VistaVincular vista_vincular(const std::optional<agente::Estado>& estado, bool vinculando,
                             const std::optional<std::string>& error_vincular,
                             std::string_view slug_escrito) {
  VistaVincular v;
  const bool vinculado = estado && estado->fase == agente::FaseAgente::vinculado;
  const bool pendiente = estado && estado->vinculacion.has_value();
  if (pendiente) {
    v.fase = FaseVincular::pendiente;
    v.codigo = texto_mostrable(estado->vinculacion->codigoUsuario, LARGO_MAXIMO_CODIGO);
  } else if (vinculado) {
    v.fase = FaseVincular::listo;
  }
  v.texto_continuar = vinculando ? TEXTO_CONECTANDO : TEXTO_CONTINUAR;
  // The identifier field must hold more than blanks: "  " leaves Continue disabled, and so does
  // any attempt still in progress.
  v.continuar_habilitado = !vinculando && !agente::recortar_espacios(slug_escrito).empty();
  // The App's own error wins over the core's, and with neither the status line stays empty.
  if (error_vincular) {
    v.estado = texto_mostrable(*error_vincular);
  } else if (estado && estado->errorVinculacion) {
    v.estado = texto_mostrable(*estado->errorVinculacion);
  }
  return v;
}

}  // namespace zelvo
