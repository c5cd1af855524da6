#pragma once
// Title patterns are written with Unicode-aware Perl classes: \d is any decimal digit, \s any
// White_Space character and \w any letter, mark, digit, letter number, connector punctuation or
// joiner, in every script. RE2 reads those classes as ASCII only, so a pattern is translated
// before RE2 compiles it: each \d \D \s \S \w \W, outside or inside a bracketed class, becomes
// the explicit list of the characters it stands for. Everything else reaches RE2 unchanged,
// including escaped backslashes and \Q...\E quotes.
//
// \b and \B keep RE2's ASCII meaning: RE2 has no Unicode word boundary, and without look-around
// none can be built. A boundary next to a non-ASCII letter is therefore found where a Unicode
// engine would find none ("Banco\b" matches inside "Bancoñ").

#include <string>
#include <string_view>

#include "modelo/resultado.h"

namespace agente {

// Deepest nesting of groups that a pattern may use.
inline constexpr int PROFUNDIDAD_MAXIMA_PATRON = 250;

// The pattern as RE2 is to compile it, or the reason why it cannot be used (groups nested more
// than PROFUNDIDAD_MAXIMA_PATRON deep). Syntax errors are left for RE2 to find.
Esperado<std::string, std::string> traducir_patron(std::string_view patron);

}  // namespace agente
