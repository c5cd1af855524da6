/*
 * Captures a window's pixels from the screen and writes them as an uncompressed PNG built by hand,
 * with no image library. copiar_ventana redraws the window and copies its screen rectangle until
 * two copies in a row match; escribir_png lays the pixels out as RGB rows, wraps them in stored
 * zlib blocks and PNG chunks, and guardar_captura joins both under a file name.
 */
#include "soporte/captura_png_win.h"

#include <array>
#include <fstream>

#include "soporte/escritorio_grabador_win.h"

namespace zelvo::pruebas {

namespace {

Imagen copiar_rectangulo(const RECT& r) {
  Imagen img;
  img.ancho = r.right - r.left;
  img.alto = r.bottom - r.top;
  if (img.ancho <= 0 || img.alto <= 0) return {};
  HDC pantalla = GetDC(nullptr);
  if (!pantalla) return {};
  HDC memoria = CreateCompatibleDC(pantalla);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = img.ancho;
  // A negative height gives top-down rows, so pixel (x, y) sits at index y * ancho + x; a 100 x 50
  // rectangle yields 5000 pixels.
  bi.bmiHeader.biHeight = -img.alto;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(pantalla, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dib) {
    HGDIOBJ anterior = SelectObject(memoria, dib);
    if (BitBlt(memoria, 0, 0, img.ancho, img.alto, pantalla, r.left, r.top, SRCCOPY)) {
      // GDI may batch drawing, so it is flushed before the section's bits are read.
      GdiFlush();
      const auto* px = static_cast<const std::uint32_t*>(bits);
      img.pixeles.assign(px, px + static_cast<std::size_t>(img.ancho) * img.alto);
      // The top byte is masked off so copies compare equal on colour alone.
      for (auto& p : img.pixeles) p &= 0xFFFFFFu;
    }
    SelectObject(memoria, anterior);
    DeleteObject(dib);
  }
  DeleteDC(memoria);
  ReleaseDC(nullptr, pantalla);
  if (img.pixeles.empty()) return {};
  return img;
}

std::uint32_t crc32(const std::uint8_t* datos, std::size_t n, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> tabla = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = tabla[(crc ^ datos[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void poner32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
}

// A PNG chunk is its data length, the four-letter type, the data and a CRC over type plus data;
// IEND with no data comes to 12 bytes.
void trozo(std::vector<std::uint8_t>& png, const char* tipo, const std::vector<std::uint8_t>& datos) {
  poner32(png, static_cast<std::uint32_t>(datos.size()));
  std::vector<std::uint8_t> cuerpo(tipo, tipo + 4);
  cuerpo.insert(cuerpo.end(), datos.begin(), datos.end());
  png.insert(png.end(), cuerpo.begin(), cuerpo.end());
  poner32(png, crc32(cuerpo.data(), cuerpo.size()));
}

}  // namespace

Imagen copiar_ventana(HWND ventana) {
  RedrawWindow(ventana, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  Imagen anterior;
  Imagen actual;
  bombear_hasta(
      [&] {
        RECT r{};
        if (!GetWindowRect(ventana, &r)) return true;
        anterior = std::move(actual);
        actual = copiar_rectangulo(r);
        // The loop stops only when two consecutive copies match, so a half-painted frame is not
        // returned; a window that is gone stops it with the last copy, which may be empty.
        return !actual.pixeles.empty() && actual == anterior;
      },
      5000);
  return actual;
}

bool escribir_png(const std::string& ruta, const Imagen& img) {
  if (img.pixeles.empty()) return false;
  std::vector<std::uint8_t> crudo;
  crudo.reserve(static_cast<std::size_t>(img.alto) * (1 + 3 * img.ancho));
  for (int y = 0; y < img.alto; ++y) {
    crudo.push_back(0);  // no filter
    for (int x = 0; x < img.ancho; ++x) {
      const std::uint32_t p = img.pixeles[static_cast<std::size_t>(y) * img.ancho + x];
      // BI_RGB pixels hold blue in the low byte, green next and red above, so these shifts emit
      // the red, green, blue order PNG expects.
      crudo.push_back(static_cast<std::uint8_t>(p >> 16));
      crudo.push_back(static_cast<std::uint8_t>(p >> 8));
      crudo.push_back(static_cast<std::uint8_t>(p));
    }
  }
  // zlib stream of stored blocks.
  std::vector<std::uint8_t> z{0x78, 0x01};
  // Stored blocks hold at most 65535 bytes, each headed by the final flag, the length and its
  // complement, low byte first; 150000 bytes give blocks of 65535, 65535 and 18930, the last
  // flagged final. The i == 0 test still emits one empty final block for empty input.
  for (std::size_t i = 0; i < crudo.size() || i == 0;) {
    const std::size_t n = std::min<std::size_t>(65535, crudo.size() - i);
    const bool ultimo = i + n >= crudo.size();
    z.push_back(ultimo ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    z.push_back(static_cast<std::uint8_t>(~n));
    z.push_back(static_cast<std::uint8_t>(~n >> 8));
    z.insert(z.end(), crudo.begin() + static_cast<std::ptrdiff_t>(i),
             crudo.begin() + static_cast<std::ptrdiff_t>(i + n));
    i += n;
    if (ultimo) break;
  }
  // Adler-32 of the uncompressed bytes, which closes the zlib stream, written high byte first.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t c : crudo) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  poner32(z, (b << 16) | a);

  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> cabecera;
  poner32(cabecera, static_cast<std::uint32_t>(img.ancho));
  poner32(cabecera, static_cast<std::uint32_t>(img.alto));
  cabecera.insert(cabecera.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, no filter, no interlace
  trozo(png, "IHDR", cabecera);
  trozo(png, "IDAT", z);
  trozo(png, "IEND", {});
  std::ofstream f(ruta, std::ios::binary);
  f.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // False when the file could not be opened or written.
  return static_cast<bool>(f);
}

std::string guardar_captura(HWND ventana, const std::string& nombre) {
#ifdef ZELVO_DIR_CAPTURAS
  const std::string carpeta = ZELVO_DIR_CAPTURAS;
#else
  const std::string carpeta = ".";
#endif
  // Fails harmlessly when the folder exists; an unwritable folder makes escribir_png return false
  // and the result empty.
  CreateDirectoryA(carpeta.c_str(), nullptr);
  const std::string ruta = carpeta + "/" + nombre + ".png";
  return escribir_png(ruta, copiar_ventana(ventana)) ? ruta : std::string();
}

}  // namespace zelvo::pruebas
