// The box-filter downscale against a slow, plainly written reference, on random images and
// ratios (whole and not), and the JPEG encoder's output.
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "captura/jpeg.h"
#include "captura/reduccion.h"

namespace zelvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Every target pixel computed on its own, straight from the definition.
Bytes referencia(const Bytes& bgra, std::uint64_t w, std::uint64_t h, std::uint64_t tw, std::uint64_t th) {
  Bytes r;
  for (std::uint64_t y = 0; y < th; ++y) {
    const std::uint64_t y0 = y * h / th;
    std::uint64_t y1 = ((y + 1) * h + th - 1) / th;
    if (y1 > h) y1 = h;
    if (y1 < y0 + 1) y1 = y0 + 1;
    for (std::uint64_t x = 0; x < tw; ++x) {
      const std::uint64_t x0 = x * w / tw;
      std::uint64_t x1 = ((x + 1) * w + tw - 1) / tw;
      if (x1 > w) x1 = w;
      if (x1 < x0 + 1) x1 = x0 + 1;
      std::uint64_t suma[3] = {0, 0, 0};
      for (std::uint64_t yy = y0; yy < y1; ++yy) {
        for (std::uint64_t xx = x0; xx < x1; ++xx) {
          for (int c = 0; c < 3; ++c) suma[c] += bgra[(yy * w + xx) * 4 + c];
        }
      }
      const std::uint64_t n = (x1 - x0) * (y1 - y0);
      r.push_back(static_cast<std::uint8_t>(suma[2] / n));
      r.push_back(static_cast<std::uint8_t>(suma[1] / n));
      r.push_back(static_cast<std::uint8_t>(suma[0] / n));
    }
  }
  return r;
}

Bytes aleatoria(std::mt19937& rng, std::size_t w, std::size_t h) {
  Bytes b(w * h * 4);
  std::uniform_int_distribution<int> d(0, 255);
  for (auto& v : b) v = static_cast<std::uint8_t>(d(rng));
  return b;
}

TEST(ReducirARgb, IgualQueLaReferenciaEnImagenesAleatorias) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<std::uint32_t> lado(1, 1100);
  std::uniform_real_distribution<float> escala(0.1f, 1.0f);
  int reducidas = 0, solapadas = 0;
  for (int caso = 0; caso < 60; ++caso) {
    const std::uint32_t w = lado(rng), h = lado(rng) * 2 / 3 + 1;
    const float e = caso % 5 == 0 ? 0.5f : escala(rng);
    const Bytes bgra = aleatoria(rng, w, h);
    const ImagenRgb r = reducir_a_rgb(bgra, w, h, e);
    ASSERT_EQ(r.ancho, lado_reducido(w, 320, e));
    ASSERT_EQ(r.alto, lado_reducido(h, 200, e));
    ASSERT_EQ(r.pixeles, referencia(bgra, w, h, r.ancho, r.alto)) << w << "x" << h << " @" << e;
    reducidas += r.ancho < w;
    solapadas += r.ancho < w && w % r.ancho != 0;
  }
  // The cases cover reduction and overlapping boxes, not only one-to-one copies.
  EXPECT_GT(reducidas, 20);
  EXPECT_GT(solapadas, 10);
}

TEST(ReducirARgb, RazonesEnterasIgualQueLaReferencia) {
  // Whole ratios take the paths where every box has the same size: powers of two (shifts),
  // others (tables), one to one, and more columns per box than the unrolled cases.
  struct Caso {
    std::uint32_t w, h;
    float escala;
  };
  std::mt19937 rng(5);
  for (const Caso c :
       {Caso{1920, 1080, 0.5f}, Caso{1920, 1080, 0.25f}, Caso{1920, 1080, 1.0f / 3.0f},
        Caso{1920, 1080, 1.0f}, Caso{300, 1000, 0.5f}, Caso{1920, 1080, 0.2f}, Caso{1280, 800, 0.5f}}) {
    const Bytes bgra = aleatoria(rng, c.w, c.h);
    const ImagenRgb r = reducir_a_rgb(bgra, c.w, c.h, c.escala);
    ASSERT_EQ(r.pixeles, referencia(bgra, c.w, c.h, r.ancho, r.alto))
        << c.w << "x" << c.h << " @" << c.escala;
  }
}

TEST(ReducirARgb, ValoresExtremosNoDesbordan) {
  // All 255 in the largest boxes the policy's scales allow (0.1, the minimums winning).
  const std::uint32_t w = 321 * 7, h = 2001;
  const Bytes blanco(static_cast<std::size_t>(w) * h * 4, 0xFF);
  const ImagenRgb r = reducir_a_rgb(blanco, w, h, 0.1f);
  EXPECT_EQ(r.ancho, 320u);
  EXPECT_EQ(r.alto, 200u);
  EXPECT_EQ(r.pixeles, Bytes(320 * 200 * 3, 0xFF));
  std::mt19937 rng(7);
  const Bytes b = aleatoria(rng, w, h);
  EXPECT_EQ(reducir_a_rgb(b, w, h, 0.1f).pixeles, referencia(b, w, h, 320, 200));
}

TEST(ReducirARgb, CajasDeMasDe257Pixeles) {
  // Only a scale below the policy's minimum makes boxes this big (26 × 11 here): sums beyond
  // 16 bits.
  const std::uint32_t w = 8001, h = 2001;
  std::mt19937 rng(8);
  Bytes b = aleatoria(rng, w, h);
  for (std::size_t i = 0; i < 26 * 4; ++i) b[i] = 0xFF;  // part of the first box at its maximum
  const ImagenRgb r = reducir_a_rgb(b, w, h, 0.01f);
  ASSERT_EQ(r.ancho, 320u);
  ASSERT_EQ(r.alto, 200u);
  EXPECT_EQ(r.pixeles, referencia(b, w, h, 320, 200));
  const Bytes blanco(static_cast<std::size_t>(w) * h * 4, 0xFF);
  EXPECT_EQ(reducir_a_rgb(blanco, w, h, 0.01f).pixeles, Bytes(320 * 200 * 3, 0xFF));
}

TEST(ReducirARgb, CajasDeDosPorDosAMano) {
  // 640 × 400 at 0.5: every target pixel averages a 2 × 2 box; the fourth byte is ignored.
  const std::uint32_t w = 640, h = 400;
  Bytes bgra(w * h * 4, 0);
  auto pon = [&](std::uint32_t x, std::uint32_t y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = &bgra[(y * w + x) * 4];
    p[0] = b, p[1] = g, p[2] = r, p[3] = 0xEE;
  };
  pon(0, 0, 10, 20, 30);
  pon(1, 0, 11, 21, 31);
  pon(0, 1, 12, 22, 32);
  pon(1, 1, 13, 23, 34);  // sums 46, 86, 127: 11, 21, 31 after integer division
  const ImagenRgb r = reducir_a_rgb(bgra, w, h, 0.5f);
  ASSERT_EQ(r.ancho, 320u);
  ASSERT_EQ(r.alto, 200u);
  EXPECT_EQ((Bytes{r.pixeles[0], r.pixeles[1], r.pixeles[2]}), (Bytes{31, 21, 11}));
  EXPECT_EQ((Bytes{r.pixeles[3], r.pixeles[4], r.pixeles[5]}), (Bytes{0, 0, 0}));
}

TEST(ReducirARgb, LadoSinReducirSeCopiaUnoAUno) {
  // 300 wide stays 300: each column is its own source column, in R G B order.
  std::mt19937 rng(3);
  const std::uint32_t w = 300, h = 1000;
  const Bytes bgra = aleatoria(rng, w, h);
  const ImagenRgb r = reducir_a_rgb(bgra, w, h, 0.5f);
  ASSERT_EQ(r.ancho, 300u);
  ASSERT_EQ(r.alto, 500u);
  const ImagenRgb completa = reducir_a_rgb(bgra, w, h, 1.0f);
  ASSERT_EQ(completa.alto, 1000u);
  for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
    ASSERT_EQ(completa.pixeles[i * 3 + 0], bgra[i * 4 + 2]);
    ASSERT_EQ(completa.pixeles[i * 3 + 1], bgra[i * 4 + 1]);
    ASSERT_EQ(completa.pixeles[i * 3 + 2], bgra[i * 4 + 0]);
  }
}

TEST(ReducirARgb, EntradaNoValidaDaImagenVacia) {
  const Bytes poco(10, 0);
  EXPECT_TRUE(reducir_a_rgb(poco, 0, 1, 0.5f).pixeles.empty());
  EXPECT_TRUE(reducir_a_rgb(poco, 2, 2, 0.5f).pixeles.empty());  // 16 bytes needed
  EXPECT_EQ(reducir_a_rgb(poco, 2, 2, 0.5f).ancho, 0u);
  const Bytes fila(65536 * 4, 0);
  EXPECT_TRUE(reducir_a_rgb(fila, 65536, 1, 0.5f).pixeles.empty());
}

TEST(CodificadorJpeg, JfifBaselineQueSeLeeConSuTamano) {
  std::mt19937 rng(11);
  const Bytes bgra = aleatoria(rng, 700, 450);
  const ImagenRgb img = reducir_a_rgb(bgra, 700, 450, 0.5f);
  CodificadorJpeg cod;
  const auto jpeg = cod.codificar(img, 60);
  ASSERT_TRUE(jpeg) << jpeg.error();
  const Bytes& j = *jpeg;
  ASSERT_GT(j.size(), 20u);
  EXPECT_EQ(j[0], 0xFF);
  EXPECT_EQ(j[1], 0xD8);
  EXPECT_EQ(std::string(j.begin() + 6, j.begin() + 11), std::string("JFIF\0", 5));
  // A baseline frame header (SOF0) and no progressive one (SOF2).
  bool sof0 = false, sof2 = false;
  for (std::size_t i = 0; i + 1 < j.size(); ++i) {
    if (j[i] != 0xFF) continue;
    sof0 |= j[i + 1] == 0xC0;
    sof2 |= j[i + 1] == 0xC2;
  }
  EXPECT_TRUE(sof0);
  EXPECT_FALSE(sof2);

  tjhandle d = tjInitDecompress();
  int ancho = 0, alto = 0, sub = 0, color = 0;
  ASSERT_EQ(tjDecompressHeader3(d, j.data(), j.size(), &ancho, &alto, &sub, &color), 0);
  EXPECT_EQ(ancho, 350);
  EXPECT_EQ(alto, 225);
  EXPECT_EQ(color, TJCS_YCbCr);
  tjDestroy(d);

  // Lower quality, smaller file; each attempt a buffer of its own.
  const auto baja = cod.codificar(img, 10);
  ASSERT_TRUE(baja);
  EXPECT_LT(baja->size(), j.size());
}

TEST(CodificadorJpeg, CalidadFueraDeRangoEsError) {
  const ImagenRgb img{2, 2, Bytes(12, 0x40)};
  CodificadorJpeg cod;
  EXPECT_TRUE(cod.codificar(img, 1));
  EXPECT_TRUE(cod.codificar(img, 100));
  EXPECT_FALSE(cod.codificar(img, 0));
  EXPECT_FALSE(cod.codificar(img, 101));
  EXPECT_FALSE(cod.codificar(ImagenRgb{}, 60));
}

}  // namespace
}  // namespace zelvo
