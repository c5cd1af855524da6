// The tray icon's pixels: the facts its picture must show, and the whole picture against
// references computed apart from this code (datos/icono/referencia.py).
#include "icono/dibujo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "icono/etiqueta.h"

namespace zelvo {
namespace {

struct Color {
  ColorIcono color;
  const char* nombre;
};

constexpr Color COLORES[] = {
    {ColorIcono::Activo, "activo"},
    {ColorIcono::Inactivo, "inactivo"},
    {ColorIcono::Desconectado, "desconectado"},
    {ColorIcono::Pausado, "pausado"},
    {ColorIcono::Atencion, "atencion"},
    {ColorIcono::Bloqueado, "bloqueado"},
    {ColorIcono::NoVinculado, "no_vinculado"},
    {ColorIcono::Vinculando, "vinculando"},
    {ColorIcono::Error, "error"},
};

std::uint32_t alfa(std::uint32_t p) { return p >> 24; }
std::uint32_t rgb(std::uint32_t p) { return p & 0xFFFFFFu; }
std::uint32_t rgb(ColorRgb c) { return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b; }

std::vector<std::uint32_t> leer_referencia(int n, const char* nombre) {
  std::ostringstream archivo_referencia;
  archivo_referencia << "n" << n << "_" << nombre << ".txt";
  const auto ruta = std::filesystem::path(ZELVO_DATOS_ICONO) / archivo_referencia.str();
  std::ifstream archivo(ruta);
  std::vector<std::uint32_t> pixeles;
  std::string palabra;
  while (archivo >> palabra) pixeles.push_back(static_cast<std::uint32_t>(std::stoul(palabra, nullptr, 16)));
  return pixeles;
}

TEST(DibujoIcono, LadoAlMenos16) {
  EXPECT_EQ(lado_icono(16), 16);
  EXPECT_EQ(lado_icono(20), 20);
  EXPECT_EQ(lado_icono(12), 16);
  EXPECT_EQ(lado_icono(0), 16);
}

TEST(DibujoIcono, CentroDelPuntoConSuColorYOpaco) {
  for (const Color& c : COLORES) {
    const auto px = pixeles_icono(16, color_de(c.color));
    ASSERT_EQ(px.size(), 256u);
    for (const int fila : {11, 12}) {
      for (const int columna : {11, 12}) {
        const std::uint32_t p = px[static_cast<std::size_t>(fila * 16 + columna)];
        EXPECT_EQ(rgb(p), rgb(color_de(c.color))) << c.nombre << " " << fila << "," << columna;
        EXPECT_EQ(alfa(p), 255u) << c.nombre;
      }
    }
  }
}

TEST(DibujoIcono, EsquinaFueraDelCuerpoEsTransparente) {
  for (const int n : {16, 20, 32}) {
    const auto px = pixeles_icono(n, color_de(ColorIcono::Activo));
    EXPECT_EQ(alfa(px[0]), 0u) << n;
    EXPECT_EQ(alfa(px[static_cast<std::size_t>(n - 1)]), 0u) << n;
    EXPECT_EQ(alfa(px[static_cast<std::size_t>((n - 1) * n)]), 0u) << n;
    // The centre of the body is opaque.
    EXPECT_EQ(alfa(px[static_cast<std::size_t>(n / 4 * n + n / 4)]), 255u) << n;
  }
}

TEST(DibujoIcono, IgualALaReferenciaPixelAPixel) {
  for (const int n : {16, 20}) {
    for (const Color& c : COLORES) {
      const auto referencia = leer_referencia(n, c.nombre);
      ASSERT_EQ(referencia.size(), static_cast<std::size_t>(n * n)) << "n" << n << "_" << c.nombre;
      const auto px = pixeles_icono(n, color_de(c.color));
      for (std::size_t k = 0; k < px.size(); ++k) {
        ASSERT_EQ(px[k], referencia[k])
            << "n" << n << "_" << c.nombre << " fila " << k / static_cast<std::size_t>(n) << " columna "
            << k % static_cast<std::size_t>(n);
      }
    }
  }
}

TEST(DibujoIcono, ColoresQueCompartenTonoDibujanLoMismo) {
  EXPECT_EQ(pixeles_icono(16, color_de(ColorIcono::Desconectado)),
            pixeles_icono(16, color_de(ColorIcono::Atencion)));
  EXPECT_NE(pixeles_icono(16, color_de(ColorIcono::Activo)), pixeles_icono(16, color_de(ColorIcono::Error)));
}

TEST(DibujoIcono, IconoDelProgramaSinPuntoNiHalo) {
  const auto programa = pixeles_icono_programa(16);
  const auto bandeja = pixeles_icono(16, color_de(ColorIcono::Activo));
  ASSERT_EQ(programa.size(), bandeja.size());
  // Away from the dot both agree; at the dot the program's icon keeps the body's colour.
  EXPECT_EQ(programa[2 * 16 + 2], bandeja[2 * 16 + 2]);
  EXPECT_NE(rgb(programa[11 * 16 + 11]), rgb(color_de(ColorIcono::Activo)));
  EXPECT_EQ(alfa(programa[15 * 16 + 15]), 0u);  // no halo past the body's corner
  EXPECT_EQ(alfa(programa[0]), 0u);
}

}  // namespace
}  // namespace zelvo
