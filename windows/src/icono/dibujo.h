#pragma once
// The tray icon's picture, drawn in code: a blue rounded square with a white glyph and, at the
// bottom right, a status dot in a white halo. Pure arithmetic (32-bit floats, so every build
// gives the same pixels); the Win32 side only wraps the pixels into an icon.

#include <cstdint>
#include <vector>

#include "icono/color.h"

namespace zelvo {

// The smallest side drawn: below it the glyph and the dot would not read.
inline constexpr int LADO_MINIMO_ICONO = 16;

// The side of the tray icon for the system's small-icon width.
int lado_icono(int metrica_sistema);

// n x n pixels, rows top to bottom, each alpha << 24 | red << 16 | green << 8 | blue with
// straight (not premultiplied) alpha: bytes blue, green, red, alpha in memory.
std::vector<std::uint32_t> pixeles_icono(int n, ColorRgb punto);

// The program's own icon: the same body and glyph, without the status dot and its halo.
std::vector<std::uint32_t> pixeles_icono_programa(int n);

}  // namespace zelvo
