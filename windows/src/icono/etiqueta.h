#pragma once
// The state as the tray shows it: a short Spanish label and the colour of the icon's dot. The
// tooltip, the menu's first line and the status window's first line all use this label.

#include <cstdint>
#include <optional>
#include <string>

#include "agente/agente.h"
#include "icono/color.h"

namespace zelvo {

// The state's colour kind; keys the icon cache, so kinds that share a colour still get their
// own icon.
enum class ColorIcono : std::uint8_t {
  Activo = 0,
  Inactivo = 1,
  Desconectado = 2,
  Pausado = 3,
  Atencion = 4,
  Bloqueado = 5,
  NoVinculado = 6,
  Vinculando = 7,
  Error = 8,
};

// The dot's colour of each kind.
ColorRgb color_de(ColorIcono color);

struct Etiqueta {
  std::string texto;
  ColorIcono color = ColorIcono::Error;
  bool operator==(const Etiqueta&) const = default;
};

// Linked, offline, and with a failure on record.
bool sin_conexion(const agente::Estado& estado);

// "nombres apellidos · municipalidad" of a snapshot with both records, for the menu and the
// status text; each of the three server texts made fit to show (comun/texto_mostrable.h).
std::optional<std::string> linea_trabajador(const agente::Estado& estado);

// The label and colour of a snapshot; none means there is no agent.
Etiqueta etiqueta_estado(const std::optional<agente::Estado>& estado);

}  // namespace zelvo
