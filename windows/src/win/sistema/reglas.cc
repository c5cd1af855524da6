#include "win/sistema/reglas.h"

#include <cstdio>

#include "texto/texto.h"

namespace zelvo {

std::string_view sin_comillas(std::string_view texto) {
  while (texto.starts_with('"')) texto.remove_prefix(1);
  while (texto.ends_with('"')) texto.remove_suffix(1);
  return texto;
}

std::string valor_inicio_automatico(std::string_view ruta_ejecutable) {
  std::string valor;
  valor.reserve(ruta_ejecutable.size() + 2);
  valor += '"';
  valor += ruta_ejecutable;
  valor += '"';
  return valor;
}

bool inicio_automatico_coincide(std::string_view valor, std::string_view ruta_ejecutable) {
  return agente::iguales_sin_caso_ascii(sin_comillas(agente::recortar_espacios(valor)), ruta_ejecutable);
}

bool url_abrible(std::string_view url) {
  const std::string t = agente::a_minusculas(agente::recortar_espacios(url));
  return t.starts_with("https://") || t.starts_with("http://");
}

std::uint32_t hresult_de_win32(std::uint32_t codigo) {
  if (static_cast<std::int32_t>(codigo) <= 0) return codigo;
  return (codigo & 0x0000FFFFu) | (7u << 16) | 0x80000000u;
}

std::string hex_hresult(std::uint32_t hresult) {
  char texto[11];
  std::snprintf(texto, sizeof texto, "0x%08X", static_cast<unsigned>(hresult));
  return texto;
}

std::string texto_error_windows(const std::optional<std::string>& mensaje_sistema, std::uint32_t hresult) {
  std::string_view mensaje = mensaje_sistema ? std::string_view(*mensaje_sistema) : std::string_view();
  while (!mensaje.empty() && std::string_view("\t\n\v\f\r ").find(mensaje.back()) != std::string_view::npos) {
    mensaje.remove_suffix(1);
  }
  if (mensaje.empty()) return hex_hresult(hresult);
  return std::string(mensaje) + " (" + hex_hresult(hresult) + ")";
}

std::optional<std::string> error_utf8(std::string_view bytes) {
  const auto invalida = [](std::size_t largo, std::size_t desde) {
    return "invalid utf-8 sequence of " + std::to_string(largo) + " bytes from index " +
           std::to_string(desde);
  };
  const auto incompleta = [](std::size_t desde) {
    return "incomplete utf-8 byte sequence from index " + std::to_string(desde);
  };
  const auto es_continuacion = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    int largo = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      largo = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      largo = 3;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      largo = 4;
    } else {
      return invalida(1, i);
    }
    // The second byte's range depends on the first (no overlong forms, no surrogates, nothing
    // above U+10FFFF); the later ones are plain continuation bytes.
    if (i + 1 >= bytes.size()) return incompleta(i);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    unsigned char bajo = 0x80, alto = 0xBF;
    if (b0 == 0xE0) bajo = 0xA0;
    if (b0 == 0xED) alto = 0x9F;
    if (b0 == 0xF0) bajo = 0x90;
    if (b0 == 0xF4) alto = 0x8F;
    if (b1 < bajo || b1 > alto) return invalida(1, i);
    for (int k = 2; k < largo; ++k) {
      if (i + static_cast<std::size_t>(k) >= bytes.size()) return incompleta(i);
      if (!es_continuacion(static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]))) {
        return invalida(static_cast<std::size_t>(k), i);
      }
    }
    i += static_cast<std::size_t>(largo);
  }
  return std::nullopt;
}

}  // namespace zelvo
