// libjpeg-turbo encodes the screen captures: baseline JFIF from RGB input.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Destroys the handle at scope exit, including when an ASSERT returns early.
struct Manejador {
  tjhandle h;
  ~Manejador() { tjDestroy(h); }
};

TEST(Jpeg, CodificaRgbYSeDecodificaDelMismoTamano) {
  constexpr int ancho = 97, alto = 61;  // odd sizes exercise the edge blocks
  std::vector<unsigned char> rgb(static_cast<std::size_t>(ancho) * alto * 3);
  for (int y = 0; y < alto; ++y)
    for (int x = 0; x < ancho; ++x) {
      // Pixel (x, y) starts at (y * ancho + x) * 3. For example, (2, 1) starts at (97 + 2) * 3 =
      // 297.
      unsigned char* p = &rgb[(static_cast<std::size_t>(y) * ancho + x) * 3];
      // x * 2 reaches at most 192 and y * 4 at most 240, so the gradients never wrap.
      p[0] = static_cast<unsigned char>(x * 2);
      p[1] = static_cast<unsigned char>(y * 4);
      p[2] = 128;
    }

  Manejador comp{tjInitCompress()};
  ASSERT_NE(comp.h, nullptr);
  unsigned char* jpeg = nullptr;
  unsigned long largo = 0;
  // Pitch 0 means rows are packed at ancho * 3 bytes. With flags 0 the library allocates the
  // output, which must later be released with tjFree.
  ASSERT_EQ(tjCompress2(comp.h, rgb.data(), ancho, 0, alto, TJPF_RGB, &jpeg, &largo, TJSAMP_420, 80, 0), 0)
      << tjGetErrorStr2(comp.h);
  std::unique_ptr<unsigned char, void (*)(unsigned char*)> dueno(jpeg, tjFree);
  ASSERT_GT(largo, 4u);
  // SOI, then the JFIF APP0 segment.
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[2], 0xFF);
  EXPECT_EQ(jpeg[3], 0xE0);

  Manejador desc{tjInitDecompress()};
  ASSERT_NE(desc.h, nullptr);
  int w = 0, h = 0, sub = 0, color = 0;
  // The header alone gives the dimensions, checked before decoding the pixels.
  ASSERT_EQ(tjDecompressHeader3(desc.h, jpeg, largo, &w, &h, &sub, &color), 0);
  EXPECT_EQ(w, ancho);
  EXPECT_EQ(h, alto);
  std::vector<unsigned char> vuelta(rgb.size());
  ASSERT_EQ(tjDecompress2(desc.h, jpeg, largo, vuelta.data(), ancho, 0, alto, TJPF_RGB, 0), 0);
  // Lossy, but close: the blue plane was flat.
  EXPECT_NEAR(vuelta[(30 * ancho + 40) * 3 + 2], 128, 8);
}

}  // namespace
