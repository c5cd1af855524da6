#include "captura/reduccion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

namespace zelvo {

namespace {

// The source span [desde, desde + cuenta) that one target column or row averages.
struct Caja {
  std::uint32_t desde;
  std::uint32_t cuenta;
};

std::vector<Caja> cajas(std::uint32_t fuente, std::uint32_t destino) {
  std::vector<Caja> r(destino);
  const std::uint64_t f = fuente, d = destino;
  for (std::uint64_t i = 0; i < d; ++i) {
    const std::uint64_t a = i * f / d;
    const std::uint64_t b = std::max(std::min(((i + 1) * f + d - 1) / d, f), a + 1);
    r[i] = Caja{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b - a)};
  }
  return r;
}

// Integer division by a fixed divisor as a multiply and a shift, exact for every dividend below
// 2^31: m = ⌊2^(31+l) / d⌋ + 1 with 2^l ≥ d leaves an error below 1/d, which never reaches the
// next integer. A box holds at most (65535/320 + 2) × (65535/200 + 2) pixels, so a sum of one
// channel stays far below 2^31.
struct Divisor {
  std::uint64_t m = 1;
  unsigned k = 0;
};

Divisor divisor(std::uint32_t d) {
  const unsigned l = static_cast<unsigned>(std::bit_width(d - 1));  // ⌈log2 d⌉; 0 for d = 1
  const unsigned k = 31 + l;
  return Divisor{((std::uint64_t{1} << k) / d) + 1, k};
}

inline std::uint8_t dividir(std::uint32_t suma, const Divisor& d) {
  return static_cast<std::uint8_t>((static_cast<std::uint64_t>(suma) * d.m) >> d.k);
}

}  // namespace

std::uint32_t lado_reducido(std::uint32_t lado, std::uint32_t minimo, float escala) {
  const float producto = std::round(static_cast<float>(lado) * escala);
  std::uint32_t escalado = 0;
  if (producto >= 4294967296.0f) {
    escalado = UINT32_MAX;
  } else if (producto > 0.0f) {  // negative and NaN give 0
    escalado = static_cast<std::uint32_t>(producto);
  }
  const std::uint32_t t = std::max(std::min(lado, minimo), escalado);
  return std::clamp<std::uint32_t>(t, 1, std::max<std::uint32_t>(lado, 1));
}

ImagenRgb reducir_a_rgb(std::span<const std::uint8_t> bgra, std::uint32_t w, std::uint32_t h, float escala) {
  if (w == 0 || h == 0 || w > LADO_MAXIMO_CAPTURA || h > LADO_MAXIMO_CAPTURA) return {};
  const std::size_t paso = static_cast<std::size_t>(w) * 4;
  if (bgra.size() < paso * h) return {};

  ImagenRgb r;
  r.ancho = lado_reducido(w, ANCHO_MINIMO_REDUCIDO, escala);
  r.alto = lado_reducido(h, ALTO_MINIMO_REDUCIDO, escala);
  r.pixeles.resize(static_cast<std::size_t>(r.ancho) * r.alto * 3);

  const std::vector<Caja> columnas = cajas(w, r.ancho);
  const std::vector<Caja> filas = cajas(h, r.alto);

  // Divisors per target column, one table for each row height met (at most three: the floor
  // and ceiling of the ratio, and one more where boxes overlap).
  struct Tabla {
    std::uint32_t alto_caja;
    std::vector<Divisor> por_columna;
  };
  std::vector<Tabla> tablas;
  auto tabla_para = [&](std::uint32_t alto_caja) -> const std::vector<Divisor>& {
    for (const Tabla& t : tablas) {
      if (t.alto_caja == alto_caja) return t.por_columna;
    }
    Tabla t{alto_caja, std::vector<Divisor>(columnas.size())};
    for (std::size_t x = 0; x < columnas.size(); ++x)
      t.por_columna[x] = divisor(columnas[x].cuenta * alto_caja);
    tablas.push_back(std::move(t));
    return tablas.back().por_columna;
  };

  // Column sums of the box's rows, all four bytes of each pixel (the fourth is never read back;
  // summing it keeps the loop plain for the vectoriser).
  std::vector<std::uint32_t> acumulado(paso);
  std::uint8_t* salida = r.pixeles.data();
  for (const Caja& fila : filas) {
    const std::uint8_t* fuente = bgra.data() + static_cast<std::size_t>(fila.desde) * paso;
    std::uint32_t* acc = acumulado.data();
    for (std::size_t i = 0; i < paso; ++i) acc[i] = fuente[i];
    for (std::uint32_t k = 1; k < fila.cuenta; ++k) {
      fuente += paso;
      for (std::size_t i = 0; i < paso; ++i) acc[i] += fuente[i];
    }

    const std::vector<Divisor>& divisores = tabla_para(fila.cuenta);
    for (std::size_t x = 0; x < columnas.size(); ++x) {
      const std::uint32_t* p = acc + static_cast<std::size_t>(columnas[x].desde) * 4;
      std::uint32_t b = 0, g = 0, rr = 0;
      for (std::uint32_t c = 0; c < columnas[x].cuenta; ++c, p += 4) {
        b += p[0];
        g += p[1];
        rr += p[2];
      }
      const Divisor& d = divisores[x];
      salida[0] = dividir(rr, d);
      salida[1] = dividir(g, d);
      salida[2] = dividir(b, d);
      salida += 3;
    }
  }
  return r;
}

}  // namespace zelvo
