#include "comun/utf16.h"

#include "texto/texto.h"

namespace zelvo {

using agente::agregar_utf8;
using agente::CARACTER_DE_REEMPLAZO;

std::u16string a_utf16(std::string_view utf8) {
  std::u16string r;
  r.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // The core's reading: a byte that does not start a well-formed sequence is one U+FFFD.
    const agente::CaracterUtf8 caracter = agente::leer_utf8(utf8, i);
    i += caracter.largo;
    const char32_t c = caracter.cp;
    if (c < 0x10000) {
      r += static_cast<char16_t>(c);
    } else {
      const char32_t v = c - 0x10000;
      r += static_cast<char16_t>(0xD800 + (v >> 10));
      r += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    }
  }
  return r;
}

std::string desde_utf16(std::u16string_view u) {
  std::string r;
  r.reserve(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char16_t a = u[i];
    if (a >= 0xD800 && a <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      agregar_utf8(r, 0x10000 + ((static_cast<char32_t>(a) - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else if (a >= 0xD800 && a <= 0xDFFF) {
      agregar_utf8(r, CARACTER_DE_REEMPLAZO);
    } else {
      agregar_utf8(r, a);
    }
  }
  return r;
}

std::optional<std::string> desde_utf16_estricto(std::u16string_view u) {
  for (std::size_t i = 0; i < u.size(); ++i) {
    const char16_t a = u[i];
    if (a >= 0xD800 && a <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      ++i;
    } else if (a >= 0xD800 && a <= 0xDFFF) {
      return std::nullopt;
    }
  }
  return desde_utf16(u);
}

std::u16string_view hasta_nulo(std::u16string_view unidades) {
  const auto fin = unidades.find(u'\0');
  return fin == std::u16string_view::npos ? unidades : unidades.substr(0, fin);
}

}  // namespace zelvo
