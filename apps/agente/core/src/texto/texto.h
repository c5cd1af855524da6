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
#include <string>
#include <string_view>

namespace agente {

// Unicode White_Space: U+0009–000D, 0020, 0085, 00A0, 1680, 2000–200A, 2028, 2029, 202F, 205F,
// 3000.
bool es_espacio_blanco(char32_t c);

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
