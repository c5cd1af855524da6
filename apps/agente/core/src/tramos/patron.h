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

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "modelo/resultado.h"

namespace agente {

// Deepest nesting of groups that a pattern may use.
inline constexpr int PROFUNDIDAD_MAXIMA_PATRON = 250;

// Why a translation stopped: it would have been longer than it may be.
inline constexpr std::string_view ERROR_PATRON_DEMASIADO_GRANDE = "patron demasiado grande";

// The pattern as RE2 is to compile it, or the reason why it cannot be used (groups nested more
// than PROFUNDIDAD_MAXIMA_PATRON deep, or a translation longer than largo_maximo bytes:
// ERROR_PATRON_DEMASIADO_GRANDE). Syntax errors are left for RE2 to find.
Esperado<std::string, std::string> traducir_patron(
    std::string_view patron, std::size_t largo_maximo = std::numeric_limits<std::size_t>::max());

// The character positions the pattern holds once its counted repetitions are written out:
// a{3} is 3, (ab|c){2} 6, \w+ 1, [^x]{10} 10. They bound how many places in the pattern a
// search may be following at once, and so what matching a text may cost. Saturates far beyond
// any budget.
std::uint64_t posiciones_patron(std::string_view patron);

}  // namespace agente
