#pragma once
// Linking, unlinking and the pause toggle: the decisions and texts that need no Windows call.

#include <optional>
#include <string>
#include <string_view>

#include "agente/agente.h"

namespace zelvo {

// The status window's message after a link completes while the user watches.
inline constexpr std::string_view MENSAJE_VINCULADO =
    "Equipo vinculado. Si quieres que el agente inicie con tu sesión, actívalo en el menú del ícono o aquí "
    "abajo.";
// "Ver mi actividad" before any enrolment stored the portal's address.
inline constexpr std::string_view MENSAJE_SIN_PORTAL =
    "Aún no se conoce la dirección del portal. Vuelve a vincular el equipo.";
// While the unlink worker runs.
inline constexpr std::string_view MENSAJE_DESVINCULANDO = "Desvinculando…";
// When the system refuses a worker thread: the request never left, so the user may try again.
inline constexpr std::string_view ERROR_HILO_VINCULACION =
    "No se pudo iniciar la vinculación en este momento. Inténtalo de nuevo.";
inline constexpr std::string_view ERROR_HILO_DESVINCULAR =
    "No se pudo desvincular el equipo en este momento. Inténtalo de nuevo.";

// Why there is no agent, in the box shown at start-up and in the link window's red line when
// Continuar is pressed without one: "No se pudo iniciar el núcleo: " and why; only the first
// words when the reason is not known.
inline constexpr std::string_view PREFIJO_SIN_NUCLEO = "No se pudo iniciar el núcleo: ";
std::string error_sin_nucleo(const std::optional<std::string>& error_inicio);

// The portal's base address from a verification address: the part before the first "?" or
// "#"; when that part, without its trailing "/", ends in "/vincular", the rest before it;
// otherwise that part unchanged (trailing "/" kept).
std::string base_portal(std::string_view url);

// What the pause toggle asks for: the end of the pause when the snapshot says paused, else a
// pause (also without a snapshot).
agente::TipoEventoSesion tipo_alternar_pausa(const std::optional<agente::Estado>& estado);

}  // namespace zelvo
