// generar_icono ARCHIVO.ico
//
// Writes the program's icon: the tray icon's body and glyph (without the status dot) at 16,
// 24, 32, 48 and 64 pixels, each a 32-bit image with straight alpha and a mask for renderers
// that ignore alpha. The file is rewritten only when its bytes change, so an unchanged icon
// does not relink the program.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "icono/dibujo.h"

namespace {

constexpr int LADOS[] = {16, 24, 32, 48, 64};
constexpr std::uint32_t TAMANO_CABECERA_BMP = 40;

void poner16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void poner32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  poner16(b, v & 0xFFFFu);
  poner16(b, v >> 16);
}

// One image as an icon file stores it: a BMP header of double height, the colour rows bottom
// up, then the 1-bit mask rows (set where the pixel is fully transparent), each padded to 32 bits.
std::vector<std::uint8_t> imagen(int n) {
  const std::vector<std::uint32_t> pixeles = zelvo::pixeles_icono_programa(n);
  const auto lado = static_cast<std::uint32_t>(n);
  const std::uint32_t bytes_fila_mascara = (lado + 31) / 32 * 4;
  std::vector<std::uint8_t> b;
  poner32(b, TAMANO_CABECERA_BMP);
  poner32(b, lado);
  poner32(b, 2 * lado);
  poner16(b, 1);   // planes
  poner16(b, 32);  // bits per pixel
  poner32(b, 0);   // BI_RGB
  poner32(b, lado * lado * 4 + bytes_fila_mascara * lado);
  for (int k = 0; k < 4; ++k) poner32(b, 0);
  for (int j = n - 1; j >= 0; --j) {
    for (int i = 0; i < n; ++i) poner32(b, pixeles[static_cast<std::size_t>(j * n + i)]);
  }
  for (int j = n - 1; j >= 0; --j) {
    std::vector<std::uint8_t> fila(bytes_fila_mascara, 0);
    for (int i = 0; i < n; ++i) {
      if ((pixeles[static_cast<std::size_t>(j * n + i)] >> 24) == 0) {
        fila[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(0x80u >> (i % 8));
      }
    }
    b.insert(b.end(), fila.begin(), fila.end());
  }
  return b;
}

std::vector<std::uint8_t> archivo_ico() {
  std::vector<std::vector<std::uint8_t>> imagenes;
  for (const int n : LADOS) imagenes.push_back(imagen(n));
  std::vector<std::uint8_t> b;
  poner16(b, 0);  // reserved
  poner16(b, 1);  // icon
  poner16(b, static_cast<std::uint32_t>(imagenes.size()));
  std::uint32_t desplazamiento = 6 + 16 * static_cast<std::uint32_t>(imagenes.size());
  for (std::size_t k = 0; k < imagenes.size(); ++k) {
    b.push_back(static_cast<std::uint8_t>(LADOS[k]));
    b.push_back(static_cast<std::uint8_t>(LADOS[k]));
    b.push_back(0);  // no palette
    b.push_back(0);
    poner16(b, 1);
    poner16(b, 32);
    poner32(b, static_cast<std::uint32_t>(imagenes[k].size()));
    poner32(b, desplazamiento);
    desplazamiento += static_cast<std::uint32_t>(imagenes[k].size());
  }
  for (const auto& i : imagenes) b.insert(b.end(), i.begin(), i.end());
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: generar_icono ARCHIVO.ico\n");
    return 2;
  }
  const std::vector<std::uint8_t> nuevo = archivo_ico();
  {
    std::ifstream actual(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> viejo((std::istreambuf_iterator<char>(actual)),
                                          std::istreambuf_iterator<char>());
    if (viejo == nuevo) return 0;
  }
  // Written beside it and renamed, so an interrupted build never leaves half an icon.
  const std::string temporal = std::string(argv[1]) + ".tmp";
  {
    std::ofstream salida(temporal, std::ios::binary | std::ios::trunc);
    salida.write(reinterpret_cast<const char*>(nuevo.data()), static_cast<std::streamsize>(nuevo.size()));
    if (!salida) {
      std::fprintf(stderr, "generar_icono: no se pudo escribir %s\n", temporal.c_str());
      return 1;
    }
  }
  if (std::rename(temporal.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "generar_icono: no se pudo reemplazar %s\n", argv[1]);
    return 1;
  }
  return 0;
}
