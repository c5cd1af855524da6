#pragma once
// Pictures of the program's windows for people to look at: a copy of what the screen shows
// inside a window's rectangle, written as a PNG file.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelvo::pruebas {

// Pixels as 0x00RRGGBB, rows top to bottom.
struct Imagen {
  int ancho = 0;
  int alto = 0;
  std::vector<std::uint32_t> pixeles;
  bool operator==(const Imagen&) const = default;
};

// What the screen shows inside the window's rectangle (frame included), once two copies in a
// row agree (the X server paints asynchronously); empty when it cannot be read.
Imagen copiar_ventana(HWND ventana);

// An 8-bit RGB PNG (stored, uncompressed deflate); false when the file cannot be written.
bool escribir_png(const std::string& ruta, const Imagen& imagen);

// copiar_ventana into the build's folder of screenshots (ZELVO_DIR_CAPTURAS) as nombre.png;
// the path written, or empty on failure.
std::string guardar_captura(HWND ventana, const std::string& nombre);

}  // namespace zelvo::pruebas
