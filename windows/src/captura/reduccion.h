#pragma once
// The box-filter downscale of a monitor's copy: BGRA rows from GDI in, the RGB rows the JPEG
// encoder takes out.

#include <cstdint>
#include <span>
#include <vector>

namespace zelvo {

// Never smaller than this after scaling, unless the monitor itself is.
inline constexpr std::uint32_t ANCHO_MINIMO_REDUCIDO = 320;
inline constexpr std::uint32_t ALTO_MINIMO_REDUCIDO = 200;
// The largest monitor side the capture accepts.
inline constexpr std::uint32_t LADO_MAXIMO_CAPTURA = 65535;

struct ImagenRgb {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::vector<std::uint8_t> pixeles;  // ancho × alto × 3 bytes, top-down rows, R G B
};

// One side after scaling: max(min(lado, minimo), lado × escala), the product in 32-bit floats
// rounded half away from zero and saturated to 0 … 2^32 − 1, then kept within 1 … lado.
std::uint32_t lado_reducido(std::uint32_t lado, std::uint32_t minimo, float escala);

// Scales w × h BGRA pixels (top-down rows, the fourth byte ignored) down by escala. Each target
// pixel is the integer average of the source box [⌊x·w/tw⌋, ⌈(x+1)·w/tw⌉) × (likewise for
// rows), every box at least one pixel wide; boxes overlap by a pixel where the ratio is not
// whole, and a side kept at full size is copied one to one. An image with a side of 0 or above
// LADO_MAXIMO_CAPTURA, or fewer than w × h × 4 bytes, gives an empty image.
ImagenRgb reducir_a_rgb(std::span<const std::uint8_t> bgra, std::uint32_t w, std::uint32_t h, float escala);

}  // namespace zelvo
