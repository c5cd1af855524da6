// One monitor's capture after the copy: the downscale against a plain copy of the same frame,
// and the JPEG encoding against a bare TurboJPEG call with the same settings.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstring>
#include <vector>

#include "captura/captura.h"
#include "captura/jpeg.h"
#include "captura/reduccion.h"

namespace zelvo {
namespace {

// A frame that looks like a desktop to the encoder: flat panels, a gradient, and rows of small
// dark marks like text, so JPEG sizes are those of real screens rather than of noise.
std::vector<std::uint8_t> escritorio(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> b(static_cast<std::size_t>(w) * h * 4);
  std::uint32_t semilla = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &b[(static_cast<std::size_t>(y) * w + x) * 4];
      std::uint8_t v = static_cast<std::uint8_t>(40 + (x * 80) / w + (y * 60) / h);  // gradient
      if (x > w / 5 && x < w * 4 / 5 && y > h / 8 && y < h * 7 / 8) {
        v = 245;  // a window
        semilla = semilla * 1103515245 + 12345;
        if (y % 18 < 11 && (x / 7) % 9 != 0 && (semilla >> 16) % 3 == 0) v = 30;  // text
      }
      p[0] = v;
      p[1] = static_cast<std::uint8_t>(v - (v > 200 ? 0 : 10));
      p[2] = static_cast<std::uint8_t>(v / 2 + 60);
      p[3] = 0xFF;
    }
  }
  return b;
}

void Memcpy(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const std::vector<std::uint8_t> fuente = escritorio(w, h);
  std::vector<std::uint8_t> destino(fuente.size());
  for (auto _ : state) {
    std::memcpy(destino.data(), fuente.data(), fuente.size());
    benchmark::DoNotOptimize(destino.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fuente.size()));
}
BENCHMARK(Memcpy)->Args({1920, 1080})->Args({2560, 1440})->Unit(benchmark::kMicrosecond);

// The escala is given in thousandths.
void ReducirARgb(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const float escala = static_cast<float>(state.range(2)) / 1000.0f;
  const std::vector<std::uint8_t> fuente = escritorio(w, h);
  for (auto _ : state) {
    ImagenRgb r = reducir_a_rgb(fuente, w, h, escala);
    benchmark::DoNotOptimize(r.pixeles.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fuente.size()));
}
BENCHMARK(ReducirARgb)
    ->Args({1920, 1080, 500})
    ->Args({2560, 1440, 370})
    ->Args({1920, 1080, 1000})
    ->Args({1920, 1080, 100})
    ->Unit(benchmark::kMicrosecond);

ImagenRgb imagen_reducida() {
  const std::vector<std::uint8_t> fuente = escritorio(1920, 1080);
  return reducir_a_rgb(fuente, 1920, 1080, 0.5f);
}

void CodificarJpeg(benchmark::State& state) {
  const ImagenRgb img = imagen_reducida();
  CodificadorJpeg cod;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto jpeg = cod.codificar(img, 60);
    bytes = jpeg->size();
    benchmark::DoNotOptimize(jpeg->data());
  }
  state.counters["bytes_jpeg"] = static_cast<double>(bytes);
}
BENCHMARK(CodificarJpeg)->Unit(benchmark::kMicrosecond);

// The same encoding as one bare library call: handle kept, buffer allocated by the library and
// freed after each call.
void TurboJpegDirecto(benchmark::State& state) {
  const ImagenRgb img = imagen_reducida();
  tjhandle tj = tjInitCompress();
  for (auto _ : state) {
    unsigned char* buffer = nullptr;
    unsigned long largo = 0;
    tjCompress2(tj, img.pixeles.data(), static_cast<int>(img.ancho), 0, static_cast<int>(img.alto), TJPF_RGB,
                &buffer, &largo, TJSAMP_420, 60, 0);
    benchmark::DoNotOptimize(buffer);
    tjFree(buffer);
  }
  tjDestroy(tj);
}
BENCHMARK(TurboJpegDirecto)->Unit(benchmark::kMicrosecond);

// Everything the capture thread does to one 1920 × 1080 monitor after GDI's copy.
void EscalarYCodificarMonitor(benchmark::State& state) {
  const std::vector<std::uint8_t> copia = escritorio(1920, 1080);
  CodificadorJpeg cod;
  const CodificarRgb codificar = [&](const ImagenRgb& img, int q) { return cod.codificar(img, q); };
  for (auto _ : state) {
    const ImagenRgb rgb = reducir_a_rgb(copia, 1920, 1080, escala_efectiva(0.5f));
    auto jpeg = codificar_con_retroceso(rgb, calidad_efectiva(0.6f), codificar);
    benchmark::DoNotOptimize(jpeg->data());
  }
}
BENCHMARK(EscalarYCodificarMonitor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelvo
