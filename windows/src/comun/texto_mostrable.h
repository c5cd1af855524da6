#pragma once
// Texts that come from the server (names, the user code, error texts) or from other hands are
// shown in the tray menu and the windows only through texto_mostrable: whatever they hold, they
// stay on their own line, cannot cut or reorder what the program writes around them, and are
// short enough to read and to draw at once.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelvo {

// Bounds in characters (Unicode scalar values), the "…" included.
// Each part of a name: the worker's given names and surnames, the municipality's name.
inline constexpr std::size_t LARGO_MAXIMO_NOMBRE = 80;
// The user code the portal asks for.
inline constexpr std::size_t LARGO_MAXIMO_CODIGO = 40;
// An error text, an address, a version: a few lines of a window.
inline constexpr std::size_t LARGO_MAXIMO_TEXTO = 300;

// Stands for a character that would break the line: line feed, carriage return, vertical tab,
// form feed, NEL, the line and paragraph separators, and the tab.
inline constexpr std::string_view REEMPLAZO_SALTO = " ";
// Stands for every other control character (C0, DEL, C1, NUL included), for the bidirectional
// controls that could reorder the text around it, and for a byte that is not UTF-8.
inline constexpr std::string_view REEMPLAZO_CONTROL = "\uFFFD";
// Ends a text that was cut.
inline constexpr std::string_view PUNTOS_SUSPENSIVOS = "…";

// texto with those characters replaced, cut to its first maximo − 1 characters followed by "…"
// when it holds more than maximo. Only the part that is kept is read, so the cost does not grow
// with the text. Everything else passes unchanged ("&" included).
std::string texto_mostrable(std::string_view texto, std::size_t maximo = LARGO_MAXIMO_TEXTO);

}  // namespace zelvo
