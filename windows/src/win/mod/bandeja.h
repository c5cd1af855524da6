#pragma once
// The tray's decisions that need no Windows call: the tooltip, whether the shell must be told
// anything (and whether to add or modify the icon), and the menu's items for a snapshot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agente/agente.h"
#include "icono/etiqueta.h"

namespace zelvo {

// The tray menu's commands: the value the tracked menu returns.
inline constexpr std::uint32_t CMD_VINCULAR = 1;
inline constexpr std::uint32_t CMD_ESTADO = 2;
inline constexpr std::uint32_t CMD_VER_ACTIVIDAD = 3;
inline constexpr std::uint32_t CMD_PAUSA = 4;
inline constexpr std::uint32_t CMD_INICIO_AUTOMATICO = 5;
inline constexpr std::uint32_t CMD_SALIR = 6;

inline constexpr std::string_view TEXTO_VINCULAR = "Vincular este equipo…";
inline constexpr std::string_view TEXTO_ESTADO = "Estado y privacidad…";
inline constexpr std::string_view TEXTO_VER_ACTIVIDAD = "Ver mi actividad";
inline constexpr std::string_view TEXTO_INICIO_AUTOMATICO = "Iniciar al abrir sesión";
inline constexpr std::string_view TEXTO_SALIR = "Salir de Zelvo Zozerodizera";
// Before the label in the tooltip and in the menu's first line.
inline constexpr std::string_view PREFIJO_ESTADO = "Zelvo Zozerodizera: ";
// The tooltip's length in characters; the shell's buffer holds one unit more, for the NUL.
inline constexpr std::size_t LARGO_TOOLTIP = 127;

// "Zelvo Zozerodizera: " and the label, cut to its first 127 characters.
std::string texto_tooltip(std::string_view etiqueta);

// The tooltip for the shell's fixed buffer: its first 127 UTF-16 units (a surrogate pair at
// the boundary may be cut in half).
std::u16string unidades_tooltip(std::string_view tooltip);

using IconoMostrado = std::pair<ColorIcono, std::string>;

// What the shell must be told about the icon.
struct PasoIcono {
  ColorIcono color = ColorIcono::Error;
  std::string tooltip;
  // Add the icon (nothing was shown yet) rather than modify it.
  bool agregar = false;
  bool operator==(const PasoIcono&) const = default;
};

// None when the shell already shows this colour and tooltip and the update is not forced.
// Forcing only skips that comparison: whether to add depends on what was shown alone.
std::optional<PasoIcono> paso_icono(const std::optional<agente::Estado>& estado,
                                    const std::optional<IconoMostrado>& mostrado, bool forzar);

struct ItemBandeja {
  std::uint32_t id = 0;
  std::string texto;
  bool gris = false;
  bool marcado = false;
  bool separador = false;
  bool operator==(const ItemBandeja&) const = default;
};

// The tray menu for a snapshot (none: no agent) and the start at logon state, top to bottom.
std::vector<ItemBandeja> items_menu_bandeja(const std::optional<agente::Estado>& estado,
                                            bool inicio_automatico);

}  // namespace zelvo
