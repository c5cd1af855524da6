/*
 * Pure helpers for linking and pausing: the no-core error text, the portal base taken from a
 * verification address, and which session event the pause toggle sends.
 */
#include "win/mod/vinculacion.h"

namespace zelvo {

namespace {
constexpr std::string_view SUFIJO_VINCULAR = "/vincular";
}

std::string error_sin_nucleo(const std::optional<std::string>& error_inicio) {
  // Drops the prefix's last two characters, ": ", and ends with a period instead.
  if (!error_inicio) return std::string(PREFIJO_SIN_NUCLEO.substr(0, PREFIJO_SIN_NUCLEO.size() - 2)) + ".";
  return std::string(PREFIJO_SIN_NUCLEO) + *error_inicio;
}

std::string base_portal(std::string_view url) {
  const std::string_view p = url.substr(0, url.find_first_of("?#"));
  std::string_view t = p;
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  // Example: "a/vincular/?x=1" cuts to "a/vincular/", trims to "a/vincular" and returns "a".
  if (t.ends_with(SUFIJO_VINCULAR)) return std::string(t.substr(0, t.size() - SUFIJO_VINCULAR.size()));
  // Without the suffix the untrimmed part is kept, trailing slashes included.
  return std::string(p);
}

agente::TipoEventoSesion tipo_alternar_pausa(const std::optional<agente::Estado>& estado) {
  if (estado && estado->actividad == agente::ActividadAgente::pausado) {
    return agente::TipoEventoSesion::reanudacion_pausa;
  }
  return agente::TipoEventoSesion::pausa;
}

}  // namespace zelvo
