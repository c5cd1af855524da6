#pragma once
// Unicode helpers for the texts the core receives from hosts and servers (titles, domains,
// identifiers). Texts are UTF-8 and counted in Unicode scalar values, never in bytes.
//
// Invalid UTF-8 never reaches a stored record through these helpers: a byte that does not start
// a well-formed sequence (a stray continuation byte, a truncated or overlong sequence, an
// encoded surrogate, anything above U+10FFFF) stands for one U+FFFD REPLACEMENT CHARACTER, on
// its own. Valid input passes through byte for byte; the helpers that build a new text write
// U+FFFD in place of each invalid byte, so their output is always valid UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace agente {

// --- UTF-8 ---------------------------------------------------------------------------------
// The one reader and writer of UTF-8 in the core, also used by the Windows program.

// U+FFFD REPLACEMENT CHARACTER, what an invalid byte stands for.
inline constexpr char32_t CARACTER_DE_REEMPLAZO = 0xFFFD;

// One character read from UTF-8 text.
struct CaracterUtf8 {
  char32_t cp;        // CARACTER_DE_REEMPLAZO for an invalid byte
  std::size_t largo;  // bytes taken from the text: 1 for an invalid byte
  bool valido;        // false when the byte does not start a well-formed sequence
};

namespace detalle_texto {
CaracterUtf8 leer_utf8_no_ascii(std::string_view texto, std::size_t pos);
void agregar_utf8_no_ascii(std::string& destino, char32_t c);
}  // namespace detalle_texto

// The character that starts at texto[pos] (pos < texto.size()). An invalid byte is one
// CARACTER_DE_REEMPLAZO of one byte, so that reading goes on at the next byte.
inline CaracterUtf8 leer_utf8(std::string_view texto, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(texto[pos]);
  if (byte < 0x80) return {byte, 1, true};
  return detalle_texto::leer_utf8_no_ascii(texto, pos);
}

// Appends the UTF-8 bytes of c, a Unicode scalar value.
inline void agregar_utf8(std::string& destino, char32_t c) {
  if (c < 0x80) {
    destino.push_back(static_cast<char>(c));
  } else {
    detalle_texto::agregar_utf8_no_ascii(destino, c);
  }
}

// Where the first byte that does not start a well-formed sequence stands; none when the whole
// text is valid UTF-8.
std::optional<std::size_t> primer_byte_invalido(std::string_view texto);

// --- ASCII letter case -----------------------------------------------------------------------
// For names that are compared ignoring case only in ASCII (schemes, header names, paths):
// no other character is folded, whatever the locale.

constexpr char minuscula_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char32_t minuscula_ascii(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }

// Whether a and b are equal once A–Z are read as a–z; every other byte must be the same.
bool iguales_sin_caso_ascii(std::string_view a, std::string_view b);
// The same for code points against a text of ASCII characters.
bool iguales_sin_caso_ascii(std::u32string_view a, std::string_view b);

// --- Unicode text ----------------------------------------------------------------------------

// Unicode White_Space: U+0009–000D, 0020, 0085, 00A0, 1680, 2000–200A, 2028, 2029, 202F, 205F,
// 3000.
bool es_espacio_blanco(char32_t c);

// Whether texto shows nothing: every character is White_Space, a format character (general
// category Cf: U+200B ZERO WIDTH SPACE, U+2060 WORD JOINER, U+FEFF, the bidirectional marks...),
// a Default_Ignorable_Code_Point (U+3164 HANGUL FILLER, U+034F, the variation selectors...) or
// U+2800 BRAILLE PATTERN BLANK. True for an empty text; an invalid byte shows (as U+FFFD).
bool sin_nada_visible(std::string_view texto);

// texto without the White_Space characters at both ends. A view into texto: inner invalid bytes
// are kept as they are (none of them is white space).
std::string_view recortar_espacios(std::string_view texto);

// Full Unicode lower case: every character's lower-case mapping, U+0130 as "i" followed by
// U+0307 COMBINING DOT ABOVE, and a capital sigma as final sigma (U+03C2) when it ends a word
// (a cased letter before it and none after it, case-ignorable characters skipped on both sides).
// No language-specific rule applies.
std::string a_minusculas(std::string_view texto);

// The first n characters of texto, never a part of one.
std::string primeros_caracteres(std::string_view texto, std::size_t n);

// How many characters texto holds.
std::size_t contar_caracteres(std::string_view texto);

}  // namespace agente
