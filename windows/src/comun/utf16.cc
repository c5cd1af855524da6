#include "comun/utf16.h"

namespace zelvo {

namespace {

constexpr char32_t REEMPLAZO = 0xFFFD;

void poner_utf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// One scalar value from the front of t, advancing i; U+FFFD (one byte consumed) for anything
// that is not a well-formed sequence.
char32_t leer_utf8(std::string_view t, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(t[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int largo = 0;
  char32_t c = 0;
  char32_t minimo = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    largo = 2;
    c = b0 & 0x1F;
    minimo = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    largo = 3;
    c = b0 & 0x0F;
    minimo = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    largo = 4;
    c = b0 & 0x07;
    minimo = 0x10000;
  } else {
    ++i;
    return REEMPLAZO;
  }
  if (i + largo > t.size()) {
    ++i;
    return REEMPLAZO;
  }
  for (int k = 1; k < largo; ++k) {
    const auto b = static_cast<unsigned char>(t[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return REEMPLAZO;
    }
    c = (c << 6) | (b & 0x3F);
  }
  if (c < minimo || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return REEMPLAZO;
  }
  i += largo;
  return c;
}

}  // namespace

std::u16string a_utf16(std::string_view utf8) {
  std::u16string r;
  r.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = leer_utf8(utf8, i);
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
      poner_utf8(r, 0x10000 + ((static_cast<char32_t>(a) - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else if (a >= 0xD800 && a <= 0xDFFF) {
      poner_utf8(r, REEMPLAZO);
    } else {
      poner_utf8(r, a);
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
