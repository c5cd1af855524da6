#include "icono/dibujo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace zelvo {

namespace {

struct Punto {
  float x, y;
};

// The glyph's polyline and its half-width, in unit coordinates.
constexpr std::array<Punto, 5> TRAZO{
    {{0.18f, 0.58f}, {0.18f, 0.20f}, {0.38f, 0.43f}, {0.58f, 0.20f}, {0.58f, 0.58f}}};
constexpr float MEDIO_ANCHO_TRAZO = 0.065f;
// The rounded body: half-side of its straight part and corner radius.
constexpr float MEDIO_LADO_CUERPO = 0.27f;
constexpr float RADIO_ESQUINA = 0.2f;
// The status dot and its halo, centred at (0.75, 0.75).
constexpr float CENTRO_PUNTO = 0.75f;
constexpr float RADIO_HALO = 0.255f;
constexpr float RADIO_PUNTO = 0.2f;

float limitar(float v) { return std::clamp(v, 0.0f, 1.0f); }

float distancia_segmento(float px, float py, Punto a, Punto b) {
  const float bx = b.x - a.x, by = b.y - a.y;
  const float t = limitar(((px - a.x) * bx + (py - a.y) * by) / (bx * bx + by * by));
  const float dx = px - (a.x + t * bx), dy = py - (a.y + t * by);
  return std::sqrt(dx * dx + dy * dy);
}

// Halves away from zero, then into a byte.
std::uint32_t a_byte(float c) { return static_cast<std::uint32_t>(std::clamp(std::round(c), 0.0f, 255.0f)); }

std::vector<std::uint32_t> dibujar(int n, std::optional<ColorRgb> punto) {
  std::vector<std::uint32_t> pixeles(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
  const float lado = static_cast<float>(n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const float x = (static_cast<float>(i) + 0.5f) / lado;
      const float y = (static_cast<float>(j) + 0.5f) / lado;

      const float g = std::min(0.5f * (x + y), 1.0f);
      std::array<float, 3> c{255.0f * (0.07f + 0.02f * g), 255.0f * (0.33f + 0.22f * g),
                             255.0f * (0.62f - 0.07f * g)};

      const float qx = std::fabs(x - 0.5f) - MEDIO_LADO_CUERPO;
      const float qy = std::fabs(y - 0.5f) - MEDIO_LADO_CUERPO;
      const float mx = std::max(qx, 0.0f), my = std::max(qy, 0.0f);
      const float d = std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - RADIO_ESQUINA;
      const float a1 = limitar(0.5f - d * lado);

      float dmin = distancia_segmento(x, y, TRAZO[0], TRAZO[1]);
      for (std::size_t s = 1; s + 1 < TRAZO.size(); ++s) {
        dmin = std::min(dmin, distancia_segmento(x, y, TRAZO[s], TRAZO[s + 1]));
      }
      const float ag = limitar(0.5f - (dmin - MEDIO_ANCHO_TRAZO) * lado) * a1;
      for (float& v : c) v = v * (1.0f - ag) + 255.0f * ag;

      float alfa = a1;
      if (punto) {
        const float rx = x - CENTRO_PUNTO, ry = y - CENTRO_PUNTO;
        const float r = std::sqrt(rx * rx + ry * ry);
        const float a2 = limitar(0.5f - (r - RADIO_HALO) * lado);
        for (float& v : c) v = v * (1.0f - a2) + 255.0f * a2;
        const float a3 = limitar(0.5f - (r - RADIO_PUNTO) * lado);
        const std::array<float, 3> k{static_cast<float>(punto->r), static_cast<float>(punto->g),
                                     static_cast<float>(punto->b)};
        for (std::size_t m = 0; m < 3; ++m) c[m] = c[m] * (1.0f - a3) + k[m] * a3;
        // The halo reaches past the body's corner and stays opaque there.
        alfa = std::max(a1, a2);
      }

      pixeles[static_cast<std::size_t>(j) * static_cast<std::size_t>(n) + static_cast<std::size_t>(i)] =
          a_byte(255.0f * alfa) << 24 | a_byte(c[0]) << 16 | a_byte(c[1]) << 8 | a_byte(c[2]);
    }
  }
  return pixeles;
}

}  // namespace

int lado_icono(int metrica_sistema) { return std::max(metrica_sistema, LADO_MINIMO_ICONO); }

std::vector<std::uint32_t> pixeles_icono(int n, ColorRgb punto) { return dibujar(n, punto); }

std::vector<std::uint32_t> pixeles_icono_programa(int n) { return dibujar(n, std::nullopt); }

}  // namespace zelvo
