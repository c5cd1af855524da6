#include "win/mod/bandeja.h"

#include "comun/utf16.h"
#include "texto/texto.h"
#include "win/ui/texto_estado.h"

namespace zelvo {

using agente::ActividadAgente;
using agente::FaseAgente;

std::string texto_tooltip(std::string_view etiqueta) {
  return agente::primeros_caracteres(std::string(PREFIJO_ESTADO) + std::string(etiqueta), LARGO_TOOLTIP);
}

std::u16string unidades_tooltip(std::string_view tooltip) {
  std::u16string u = a_utf16(tooltip);
  if (u.size() > LARGO_TOOLTIP) u.resize(LARGO_TOOLTIP);
  return u;
}

std::optional<PasoIcono> paso_icono(const std::optional<agente::Estado>& estado,
                                    const std::optional<IconoMostrado>& mostrado, bool forzar) {
  Etiqueta etiqueta = etiqueta_estado(estado);
  std::string tooltip = texto_tooltip(etiqueta.texto);
  if (!forzar && mostrado && mostrado->first == etiqueta.color && mostrado->second == tooltip) {
    return std::nullopt;
  }
  return PasoIcono{etiqueta.color, std::move(tooltip), !mostrado.has_value()};
}

std::vector<ItemBandeja> items_menu_bandeja(const std::optional<agente::Estado>& estado,
                                            bool inicio_automatico) {
  std::vector<ItemBandeja> items;
  const auto comando = [&](std::uint32_t id, std::string_view texto) {
    items.push_back({id, std::string(texto), false, false, false});
  };
  const auto separador = [&] { items.push_back({0, {}, false, false, true}); };
  const auto gris = [&](std::string texto) { items.push_back({0, std::move(texto), true, false, false}); };

  gris(std::string(PREFIJO_ESTADO) + etiqueta_estado(estado).texto);
  if (estado) {
    if (auto linea = linea_trabajador(*estado)) gris(std::move(*linea));
  }
  separador();
  if (estado && estado->fase == FaseAgente::vinculado) {
    comando(CMD_ESTADO, TEXTO_ESTADO);
    comando(CMD_VER_ACTIVIDAD, TEXTO_VER_ACTIVIDAD);
    if (estado->politica.permitirPausa) {
      comando(CMD_PAUSA, estado->actividad == ActividadAgente::pausado ? TEXTO_REANUDAR : TEXTO_PAUSAR);
    }
  } else {
    comando(CMD_VINCULAR, TEXTO_VINCULAR);
    comando(CMD_ESTADO, TEXTO_ESTADO);
  }
  separador();
  items.push_back(
      {CMD_INICIO_AUTOMATICO, std::string(TEXTO_INICIO_AUTOMATICO), false, inicio_automatico, false});
  separador();
  comando(CMD_SALIR, TEXTO_SALIR);
  return items;
}

}  // namespace zelvo
