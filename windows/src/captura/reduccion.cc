#include "captura/reduccion.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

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

namespace {

// Box sums of up to 257 pixels fit in 16 bits (257 × 255 = 65535): all the usual ratios.
constexpr std::uint32_t kCajaMaxima16 = 257;

// Quotients by one box size d, looked up by the sum: tabla[s] = ⌊s / d⌋ for s ≤ 255 · d.
std::vector<std::uint8_t> tabla_cocientes(std::uint32_t d) {
  std::vector<std::uint8_t> t(static_cast<std::size_t>(d) * 255 + 1);
  std::uint32_t q = 0, resto = 0;
  for (std::uint8_t& v : t) {
    v = static_cast<std::uint8_t>(q);
    if (++resto == d) resto = 0, ++q;
  }
  return t;
}

// A pixel's four 16-bit lanes as one word.
inline std::uint64_t pixel_16(const std::uint16_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// B, G and R sums (lanes 0, 1, 2 of suma) divided by the box size through its table, as R G B.
inline std::uint8_t* escribir_rgb(std::uint8_t* salida, std::uint64_t suma, const std::uint8_t* tabla) {
  salida[0] = tabla[(suma >> 32) & 0xFFFF];
  salida[1] = tabla[(suma >> 16) & 0xFFFF];
  salida[2] = tabla[suma & 0xFFFF];
  return salida + 3;
}

// Boxes of N columns side by side. When the box size is a power of two the three divisions are
// one shift of the whole word: the quotients are below 256, so each lands in its own lane.
template <std::uint32_t N>
std::uint8_t* horizontal_uniforme(const std::uint16_t* acc, std::size_t columnas, const std::uint8_t* tabla,
                                  std::uint32_t tamano_caja, std::uint8_t* salida) {
  if (std::has_single_bit(tamano_caja)) {
    const int desplazamiento = std::countr_zero(tamano_caja);
    for (std::size_t x = 0; x < columnas; ++x, acc += 4 * N) {
      std::uint64_t suma = pixel_16(acc);
      for (std::uint32_t c = 1; c < N; ++c) suma += pixel_16(acc + 4 * c);
      const std::uint64_t q = suma >> desplazamiento;
      salida[0] = static_cast<std::uint8_t>(q >> 32);
      salida[1] = static_cast<std::uint8_t>(q >> 16);
      salida[2] = static_cast<std::uint8_t>(q);
      salida += 3;
    }
    return salida;
  }
  for (std::size_t x = 0; x < columnas; ++x, acc += 4 * N) {
    std::uint64_t suma = pixel_16(acc);
    for (std::uint32_t c = 1; c < N; ++c) suma += pixel_16(acc + 4 * c);
    salida = escribir_rgb(salida, suma, tabla);
  }
  return salida;
}

// Rows summed into 16-bit lanes (vectorised by the compiler); a pixel's four lanes are then
// added as one 64-bit word, since no lane can carry into the next, and each channel's sum is
// divided by a table lookup.
void reducir_16(std::span<const std::uint8_t> bgra, std::size_t paso, const std::vector<Caja>& columnas,
                const std::vector<Caja>& filas, std::uint8_t* salida) {
  // For each row height met (the floor and ceiling of the ratio, one more where boxes overlap),
  // the quotient table of every column's box.
  std::vector<std::vector<std::uint8_t>> tablas(kCajaMaxima16 + 1);
  std::vector<std::pair<std::uint32_t, std::vector<const std::uint8_t*>>> por_alto;
  auto tablas_para = [&](std::uint32_t alto_caja) -> const std::vector<const std::uint8_t*>& {
    for (const auto& [alto, t] : por_alto) {
      if (alto == alto_caja) return t;
    }
    std::vector<const std::uint8_t*> t(columnas.size());
    for (std::size_t x = 0; x < columnas.size(); ++x) {
      const std::uint32_t d = columnas[x].cuenta * alto_caja;
      if (tablas[d].empty()) tablas[d] = tabla_cocientes(d);
      t[x] = tablas[d].data();
    }
    por_alto.emplace_back(alto_caja, std::move(t));
    return por_alto.back().second;
  };

  // Whole horizontal ratios give every column the same box: one table per row and a fixed
  // number of pixels per box, which the compiler unrolls.
  const std::uint32_t ancho_fijo = columnas.front().cuenta;
  const bool uniforme = std::all_of(columnas.begin(), columnas.end(), [&](const Caja& c) {
    return c.cuenta == ancho_fijo && c.desde == static_cast<std::uint32_t>(&c - columnas.data()) * ancho_fijo;
  });

  std::vector<std::uint16_t> acumulado(paso);
  std::uint16_t* acc = acumulado.data();
  for (const Caja& fila : filas) {
    const std::uint8_t* fuente = bgra.data() + static_cast<std::size_t>(fila.desde) * paso;
    if (uniforme && ancho_fijo == 1 && fila.cuenta == 1) {
      // A row kept at full size: the pixels themselves, reordered.
      for (std::size_t x = 0; x < columnas.size(); ++x, fuente += 4, salida += 3) {
        salida[0] = fuente[2];
        salida[1] = fuente[1];
        salida[2] = fuente[0];
      }
      continue;
    }
    if (fila.cuenta == 1) {
      for (std::size_t i = 0; i < paso; ++i) acc[i] = fuente[i];
    } else {
      const std::uint8_t* segunda = fuente + paso;
      for (std::size_t i = 0; i < paso; ++i) acc[i] = static_cast<std::uint16_t>(fuente[i] + segunda[i]);
      fuente = segunda;
      for (std::uint32_t k = 2; k < fila.cuenta; ++k) {
        fuente += paso;
        for (std::size_t i = 0; i < paso; ++i) acc[i] = static_cast<std::uint16_t>(acc[i] + fuente[i]);
      }
    }
    const std::vector<const std::uint8_t*>& cocientes = tablas_para(fila.cuenta);
    if (uniforme) {
      switch (ancho_fijo) {
        case 1:
          salida = horizontal_uniforme<1>(acc, columnas.size(), cocientes[0], 1 * fila.cuenta, salida);
          continue;
        case 2:
          salida = horizontal_uniforme<2>(acc, columnas.size(), cocientes[0], 2 * fila.cuenta, salida);
          continue;
        case 3:
          salida = horizontal_uniforme<3>(acc, columnas.size(), cocientes[0], 3 * fila.cuenta, salida);
          continue;
        case 4:
          salida = horizontal_uniforme<4>(acc, columnas.size(), cocientes[0], 4 * fila.cuenta, salida);
          continue;
        default:
          break;
      }
    }
    for (std::size_t x = 0; x < columnas.size(); ++x) {
      const std::uint16_t* p = acc + static_cast<std::size_t>(columnas[x].desde) * 4;
      std::uint64_t suma = 0;
      for (std::uint32_t c = 0; c < columnas[x].cuenta; ++c, p += 4) suma += pixel_16(p);
      salida = escribir_rgb(salida, suma, cocientes[x]);
    }
  }
}

// Larger boxes (very large monitors at the smallest scales): 32-bit sums, and division by a
// multiply and a shift.
void reducir_32(std::span<const std::uint8_t> bgra, std::size_t paso, const std::vector<Caja>& columnas,
                const std::vector<Caja>& filas, std::uint8_t* salida) {
  std::vector<std::pair<std::uint32_t, std::vector<Divisor>>> por_alto;
  auto divisores_para = [&](std::uint32_t alto_caja) -> const std::vector<Divisor>& {
    for (const auto& [alto, d] : por_alto) {
      if (alto == alto_caja) return d;
    }
    std::vector<Divisor> d(columnas.size());
    for (std::size_t x = 0; x < columnas.size(); ++x) d[x] = divisor(columnas[x].cuenta * alto_caja);
    por_alto.emplace_back(alto_caja, std::move(d));
    return por_alto.back().second;
  };

  std::vector<std::uint32_t> acumulado(paso);
  std::uint32_t* acc = acumulado.data();
  for (const Caja& fila : filas) {
    const std::uint8_t* fuente = bgra.data() + static_cast<std::size_t>(fila.desde) * paso;
    for (std::size_t i = 0; i < paso; ++i) acc[i] = fuente[i];
    for (std::uint32_t k = 1; k < fila.cuenta; ++k) {
      fuente += paso;
      for (std::size_t i = 0; i < paso; ++i) acc[i] += fuente[i];
    }
    const std::vector<Divisor>& divisores = divisores_para(fila.cuenta);
    for (std::size_t x = 0; x < columnas.size(); ++x) {
      const std::uint32_t* p = acc + static_cast<std::size_t>(columnas[x].desde) * 4;
      std::uint32_t b = 0, g = 0, r = 0;
      for (std::uint32_t c = 0; c < columnas[x].cuenta; ++c, p += 4) {
        b += p[0];
        g += p[1];
        r += p[2];
      }
      salida[0] = dividir(r, divisores[x]);
      salida[1] = dividir(g, divisores[x]);
      salida[2] = dividir(b, divisores[x]);
      salida += 3;
    }
  }
}

}  // namespace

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
  std::uint32_t columnas_max = 0, filas_max = 0;
  for (const Caja& c : columnas) columnas_max = std::max(columnas_max, c.cuenta);
  for (const Caja& f : filas) filas_max = std::max(filas_max, f.cuenta);

  if (std::uint64_t{columnas_max} * filas_max <= kCajaMaxima16) {
    reducir_16(bgra, paso, columnas, filas, r.pixeles.data());
  } else {
    reducir_32(bgra, paso, columnas, filas, r.pixeles.data());
  }
  return r;
}

}  // namespace zelvo
