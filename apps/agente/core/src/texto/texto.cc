#include "texto/texto.h"

#include <utf8proc.h>

#include <algorithm>
#include <iterator>

namespace agente {

namespace detalle_texto {

CaracterUtf8 leer_utf8_no_ascii(std::string_view texto, std::size_t pos) {
  utf8proc_int32_t cp = 0;
  // utf8proc takes exactly the well-formed sequences: no overlong form, no encoded surrogate,
  // nothing above U+10FFFF, no sequence cut short by the end of the text.
  const utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(texto.data() + pos),
                                              static_cast<utf8proc_ssize_t>(texto.size() - pos), &cp);
  if (n <= 0) return {CARACTER_DE_REEMPLAZO, 1, false};
  return {static_cast<char32_t>(cp), static_cast<std::size_t>(n), true};
}

void agregar_utf8_no_ascii(std::string& destino, char32_t c) {
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  destino.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

}  // namespace detalle_texto

std::optional<std::size_t> primer_byte_invalido(std::string_view texto) {
  for (std::size_t pos = 0; pos < texto.size();) {
    const CaracterUtf8 c = leer_utf8(texto, pos);
    if (!c.valido) return pos;
    pos += c.largo;
  }
  return std::nullopt;
}

bool iguales_sin_caso_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return minuscula_ascii(x) == minuscula_ascii(y);
         });
}

bool iguales_sin_caso_ascii(std::u32string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char32_t x, char y) {
           return minuscula_ascii(x) == minuscula_ascii(static_cast<char32_t>(static_cast<unsigned char>(y)));
         });
}

namespace {

struct Rango {
  char32_t desde;
  char32_t hasta;
};

bool en_rangos(char32_t c, const auto& rangos) {
  return std::any_of(std::begin(rangos), std::end(rangos),
                     [c](const Rango& r) { return r.desde <= c && c <= r.hasta; });
}

// Cased characters that have neither a case mapping nor a letter case category: the
// Other_Lowercase and Other_Uppercase characters without mappings (ordinal indicators, modifier
// letters, squared capitals).
constexpr Rango kCasedSinMapeo[] = {
    {0xAA, 0xAA},       {0xBA, 0xBA},       {0x2B0, 0x2B8},     {0x2C0, 0x2C1},     {0x2E0, 0x2E4},
    {0x37A, 0x37A},     {0x10FC, 0x10FC},   {0x1D2C, 0x1D6A},   {0x1D78, 0x1D78},   {0x1D9B, 0x1DBF},
    {0x2071, 0x2071},   {0x207F, 0x207F},   {0x2090, 0x209C},   {0x2C7C, 0x2C7D},   {0xA69C, 0xA69D},
    {0xA770, 0xA770},   {0xA7F2, 0xA7F4},   {0xA7F8, 0xA7F9},   {0xAB5C, 0xAB5F},   {0xAB69, 0xAB69},
    {0x10780, 0x10780}, {0x10783, 0x10785}, {0x10787, 0x107B0}, {0x107B2, 0x107BA}, {0x1E030, 0x1E06D},
    {0x1F130, 0x1F149}, {0x1F150, 0x1F169}, {0x1F170, 0x1F189},
};

// Case_Ignorable characters outside the categories Mn, Me, Cf, Lm and Sk: the apostrophes,
// full stops and colons that may stand inside a word.
constexpr Rango kIgnorablesPuntuacion[] = {
    {0x27, 0x27},     {0x2E, 0x2E},     {0x3A, 0x3A},     {0xB7, 0xB7},
    {0x387, 0x387},   {0x55F, 0x55F},   {0x5F4, 0x5F4},   {0x2018, 0x2019},
    {0x2024, 0x2024}, {0x2027, 0x2027}, {0xFE13, 0xFE13}, {0xFE52, 0xFE52},
    {0xFE55, 0xFE55}, {0xFF07, 0xFF07}, {0xFF0E, 0xFF0E}, {0xFF1A, 0xFF1A},
};

bool es_cased(char32_t c) {
  const auto cp = static_cast<utf8proc_int32_t>(c);
  switch (utf8proc_category(cp)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
      return true;
    default:
      break;
  }
  return utf8proc_tolower(cp) != cp || utf8proc_toupper(cp) != cp || en_rangos(c, kCasedSinMapeo);
}

bool es_ignorable(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_SK:
      return true;
    default:
      return en_rangos(c, kIgnorablesPuntuacion);
  }
}

// Whether the first character from pos on that is not case-ignorable is cased.
bool sigue_cased(std::string_view texto, std::size_t pos) {
  while (pos < texto.size()) {
    const CaracterUtf8 c = leer_utf8(texto, pos);
    if (!es_ignorable(c.cp)) return es_cased(c.cp);
    pos += c.largo;
  }
  return false;
}

}  // namespace

bool es_espacio_blanco(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

namespace {

// What a font draws nothing for: blanks, format characters, the default ignorable code points
// (the Hangul fillers, the combining grapheme joiner, the variation selectors...) and the blank
// Braille pattern, which is a visible character by its category but an empty cell on screen.
bool no_dibuja_nada(char32_t c) {
  if (es_espacio_blanco(c) || c == 0x2800) return true;
  const auto cp = static_cast<utf8proc_int32_t>(c);
  return utf8proc_category(cp) == UTF8PROC_CATEGORY_CF || utf8proc_get_property(cp)->ignorable;
}

}  // namespace

bool sin_nada_visible(std::string_view texto) {
  for (std::size_t pos = 0; pos < texto.size();) {
    const CaracterUtf8 c = leer_utf8(texto, pos);
    if (!c.valido) return false;
    if (!no_dibuja_nada(c.cp)) return false;
    pos += c.largo;
  }
  return true;
}

std::string_view recortar_espacios(std::string_view texto) {
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    const CaracterUtf8 c = leer_utf8(texto, inicio);
    if (!es_espacio_blanco(c.cp)) break;
    inicio += c.largo;
  }
  // From the end backwards: the last character starts at the last byte that is not a
  // continuation byte, at most three bytes before the end. When the sequence read from there
  // does not end exactly at the end, the last byte is an invalid one, and no white space.
  std::size_t fin = texto.size();
  while (fin > inicio) {
    std::size_t pos = fin - 1;
    while (pos > inicio && fin - pos < 4 && (static_cast<unsigned char>(texto[pos]) & 0xC0) == 0x80) --pos;
    const CaracterUtf8 c = leer_utf8(texto.substr(0, fin), pos);
    if (pos + c.largo != fin || !es_espacio_blanco(c.cp)) break;
    fin = pos;
  }
  return texto.substr(inicio, fin - inicio);
}

std::string a_minusculas(std::string_view texto) {
  std::string salida;
  salida.reserve(texto.size());
  // Whether the last character that is not case-ignorable was cased: the left side of the final
  // sigma rule, kept while walking so that no text is read twice.
  bool tras_cased = false;
  for (std::size_t pos = 0; pos < texto.size();) {
    const CaracterUtf8 c = leer_utf8(texto, pos);
    const std::size_t siguiente = pos + c.largo;
    if (c.cp == 0x130) {
      // LATIN CAPITAL LETTER I WITH DOT ABOVE: the one character whose full lower case is
      // longer than its simple mapping.
      salida += "i\xCC\x87";
    } else if (c.cp == 0x3A3) {
      const bool final_de_palabra = tras_cased && !sigue_cased(texto, siguiente);
      agregar_utf8(salida, final_de_palabra ? 0x3C2 : 0x3C3);
    } else {
      agregar_utf8(salida, static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c.cp))));
    }
    if (!es_ignorable(c.cp)) tras_cased = es_cased(c.cp);
    pos = siguiente;
  }
  return salida;
}

std::string primeros_caracteres(std::string_view texto, std::size_t n) {
  // Valid text, the usual case, is cut with one copy; the first invalid byte switches to
  // rebuilding the rest with replacement characters.
  std::size_t pos = 0;
  std::size_t contados = 0;
  for (; contados < n && pos < texto.size(); ++contados) {
    const CaracterUtf8 c = leer_utf8(texto, pos);
    if (!c.valido) break;
    pos += c.largo;
  }
  std::string salida(texto.substr(0, pos));
  for (; contados < n && pos < texto.size(); ++contados) {
    const CaracterUtf8 c = leer_utf8(texto, pos);
    if (c.valido) {
      salida.append(texto.substr(pos, c.largo));
    } else {
      agregar_utf8(salida, CARACTER_DE_REEMPLAZO);
    }
    pos += c.largo;
  }
  return salida;
}

std::size_t contar_caracteres(std::string_view texto) {
  std::size_t contados = 0;
  for (std::size_t pos = 0; pos < texto.size(); ++contados) pos += leer_utf8(texto, pos).largo;
  return contados;
}

}  // namespace agente
