/*
 * Tests how title patterns are translated for RE2 and how their positions are counted for the
 * budget. Patterns without Perl classes must come through unchanged. \d, \s and \w and their
 * negations must take a Unicode meaning, which one test checks against utf8proc's Nd category and
 * es_espacio_blanco over every code point. Patterns RE2 rejects must stay rejected, and group
 * depth and translation length are bounded. posiciones_patron must count written-out repetitions,
 * saturate on nested ones, and give a translation the same count as its source.
 */
#include "tramos/patron.h"

#include <gtest/gtest.h>
#include <re2/re2.h>
#include <utf8proc.h>

#include <cstdint>
#include <memory>
#include <string>

#include "texto/texto.h"

namespace agente {
namespace {

// With error logging off, the many deliberately invalid patterns compile quietly instead of each
// writing RE2's error message to the log.
RE2::Options opciones() {
  RE2::Options o;
  o.set_log_errors(false);
  return o;
}

// Translate first, then compile. A null result means either step failed; callers such as
// PatronInvalido do not distinguish the two.
std::unique_ptr<RE2> compilar(std::string_view patron) {
  const auto traducido = traducir_patron(patron);
  if (!traducido) return nullptr;
  auto re = std::make_unique<RE2>(*traducido, opciones());
  if (!re->ok()) return nullptr;
  return re;
}

// Encodes one code point as UTF-8. utf8proc_encode_char returns the byte count, from 1 to 4, so
// the string holds exactly those bytes; for example, U+0663 gives two bytes.
std::string utf8(char32_t c) {
  utf8proc_uint8_t buf[4];
  const auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buf);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// Patterns without Perl classes reach RE2 as they were written; so do classes that only look
// like them (escaped backslashes, quoted text, Unicode groups).
class PatronSinClasesPerl : public ::testing::TestWithParam<const char*> {};

// The translation must equal the input byte for byte. If translating fails, the assertion prints
// the error it returned.
TEST_P(PatronSinClasesPerl, QuedaIgual) {
  const auto traducido = traducir_patron(GetParam());
  ASSERT_TRUE(traducido.has_value()) << traducido.error();
  EXPECT_EQ(*traducido, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Casos, PatronSinClasesPerl,
                         ::testing::Values("", "(?i)banco", "Correo.*privado", "^Planilla$", "\\\\d",
                                           "\\\\\\\\w", "\\Q\\d\\w\\s\\E", "\\Q[\\d", "[\\\\d]", "\\pL\\PN",
                                           "\\p{Greek}", "[\\p{Lu}\\P{Nd}]", "[[:alpha:]]", "[]\\]]", "[^]a]",
                                           "\\bpalabra\\B", "\\x{41}[\\x{5D}-\\x{7A}]", "(?P<n>a)|(?:b)",
                                           "a{2,3}?", "[sdw]", "día"));

struct CasoPatron {
  const char* patron;
  std::string texto;
  bool coincide;
};

class PatronUnicode : public ::testing::TestWithParam<CasoPatron> {};

// PartialMatch lets a pattern match anywhere in the text, so cases that need the whole text anchor
// themselves with ^ and $.
TEST_P(PatronUnicode, ClasesPerlConSentidoUnicode) {
  const CasoPatron& caso = GetParam();
  const auto re = compilar(caso.patron);
  ASSERT_NE(re, nullptr) << caso.patron;
  EXPECT_EQ(RE2::PartialMatch(caso.texto, *re), caso.coincide) << caso.patron << " / " << caso.texto;
}

INSTANTIATE_TEST_SUITE_P(
    Casos, PatronUnicode,
    ::testing::Values(
        // Digits of every script.
        CasoPatron{"\\d", "\u0663", true}, CasoPatron{"^\\d+$", "\uFF11\uFF12", true},
        CasoPatron{"\\d", "x", false},
        CasoPatron{"\\d{4}-\\d{4}", "Tarjeta \u0661\u0662\u0663\u0664-5678", true},
        CasoPatron{"\\D", "\u0663", false}, CasoPatron{"\\D", "a", true},
        // Letters, marks, letter numbers, connectors, joiners and circled letters are word
        // characters.
        CasoPatron{"^\\w$", "ñ", true}, CasoPatron{"^\\w$", "\u216B", true},
        CasoPatron{"^\\w$", "\u24B6", true}, CasoPatron{"^\\w$", "\u203F", true},
        CasoPatron{"^\\w$", "\u0301", true}, CasoPatron{"^\\w$", "\u200D", true},
        CasoPatron{"^\\w$", "\u4E2D", true}, CasoPatron{"\\w", "-", false},
        CasoPatron{"\\w", "\u20AC", false}, CasoPatron{"\\w", "\U0001F600", false},
        CasoPatron{"\\W", "ñ", false}, CasoPatron{"\\W", "\u20AC", true},
        CasoPatron{"^\\w+$", "Año\u2160", true},
        // White_Space, and nothing else.
        CasoPatron{"\\s", "\u3000", true}, CasoPatron{"\\s", "\u0085", true},
        CasoPatron{"a\\sb", "a\u00A0b", true}, CasoPatron{"\\s", "\u200B", false},
        CasoPatron{"\\s", "\x1C", false}, CasoPatron{"\\S", "\u00A0", false}, CasoPatron{"\\S", "x", true},
        // Inside bracketed classes, negated ones included.
        CasoPatron{"^[\\d-]+$", "1-\u0662", true}, CasoPatron{"^[^\\W\\d]$", "ñ", true},
        CasoPatron{"[^\\W\\d]", "5", false}, CasoPatron{"[^\\W\\d]", "-", false},
        CasoPatron{"[\\S]", "\u3000", false}, CasoPatron{"[\\W\\d]", "\u20AC", true},
        CasoPatron{"[\\W\\d]", "\u0663", true}, CasoPatron{"[\\W\\d]", "a", false},
        CasoPatron{"[[:digit:]\\d]", "\u0663", true}, CasoPatron{"[\\p{Greek}\\d]", "\u0663", true},
        CasoPatron{"[\\p{Greek}-\\d]", "-", true}, CasoPatron{"[x\\s]", "\u2029", true},
        // A "-" after a class is a character, as RE2 reads it.
        CasoPatron{"^[\\d-z]$", "-", true}, CasoPatron{"^[\\d-z]$", "z", true},
        CasoPatron{"^[\\d-z]$", "m", false}, CasoPatron{"^[\\s--/]$", ".", true},
        CasoPatron{"^[\\s--/]$", "0", false},
        // Escaped backslashes and quoted text are not classes.
        CasoPatron{"\\\\d", "\\d", true}, CasoPatron{"\\\\d", "5", false},
        CasoPatron{"\\Q\\d\\E", "5", false}, CasoPatron{"\\Q\\d\\E", "\\d", true},
        CasoPatron{"\\Q(\\d\\E\\d", "(\\d\u0663", true}, CasoPatron{"[\\\\d]", "d", true},
        CasoPatron{"[\\\\d]", "5", false}, CasoPatron{"\\\\\\d", "\\\u0663", true},
        // Case folding still applies around the classes.
        CasoPatron{"(?i)banco\\s\\w+", "BANCO\u3000Estado", true}));

// For each of \d, \s and \w there are six spellings. Form 0 is the reference: a positiva form must
// match exactly where it does, and any other form exactly where it does not.
TEST(PatronUnicode, ClasesNegadasSonComplementoExacto) {
  struct Forma {
    const char* patron;
    bool positiva;  // the form stands for the class, not its complement
  };
  struct Familia {
    const char* nombre;
    Forma formas[6];
  };
  const Familia familias[] = {
      {"d",
       {{"^\\d$", true},
        {"^[\\d]$", true},
        {"^[^\\D]$", true},
        {"^\\D$", false},
        {"^[\\D]$", false},
        {"^[^\\d]$", false}}},
      {"s",
       {{"^\\s$", true},
        {"^[\\s]$", true},
        {"^[^\\S]$", true},
        {"^\\S$", false},
        {"^[\\S]$", false},
        {"^[^\\s]$", false}}},
      {"w",
       {{"^\\w$", true},
        {"^[\\w]$", true},
        {"^[^\\W]$", true},
        {"^\\W$", false},
        {"^[\\W]$", false},
        {"^[^\\w]$", false}}},
  };
  for (const Familia& familia : familias) {
    // Every form is compiled before the scan. A form that fails to compile aborts the test, since
    // ASSERT returns from it.
    std::unique_ptr<RE2> res[6];
    for (int i = 0; i < 6; ++i) {
      res[i] = compilar(familia.formas[i].patron);
      ASSERT_NE(res[i], nullptr) << familia.formas[i].patron;
    }
    int fallos = 0;
    // Walks every code point up to U+10FFFF for each family. fallos is reset per family and stops
    // the walk after five failures, so one broken class does not flood the output with a million
    // messages.
    for (char32_t c = 0; c <= 0x10FFFF && fallos < 5; ++c) {
      // Surrogates U+D800 to U+DFFF are not scalar values and have no UTF-8 form, so the walk
      // jumps straight to U+E000.
      if (c == 0xD800) c = 0xE000;
      const std::string texto = utf8(c);
      const bool en_clase = RE2::FullMatch(texto, *res[0]);
      for (int i = 1; i < 6; ++i) {
        // Worked case: for '5' in the d family, en_clase is true, so "^\\D$" (positiva false) must
        // not match and "^[^\\D]$" (positiva true) must.
        if (RE2::FullMatch(texto, *res[i]) != (familia.formas[i].positiva == en_clase)) {
          ++fallos;
          ADD_FAILURE() << familia.formas[i].patron << " U+" << std::hex << static_cast<unsigned>(c);
        }
      }
      // \s must be exactly the set that es_espacio_blanco accepts, not merely a superset of ASCII
      // space.
      if (familia.nombre[0] == 's' && en_clase != es_espacio_blanco(c)) {
        ++fallos;
        ADD_FAILURE() << "\\s U+" << std::hex << static_cast<unsigned>(c);
      }
      // \d must be exactly the Unicode Nd category, digits of every script and nothing else.
      if (familia.nombre[0] == 'd' &&
          en_clase != (utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND)) {
        ++fallos;
        ADD_FAILURE() << "\\d U+" << std::hex << static_cast<unsigned>(c);
      }
    }
  }
}

// Patterns that RE2 cannot use stay unusable after the translation.
class PatronInvalido : public ::testing::TestWithParam<const char*> {};

// Passes whenever compilar returns null, whether translation or RE2 rejected the pattern; a range
// whose end is a class, such as "[a-\\d]", is one of the cases.
TEST_P(PatronInvalido, NoCompila) { EXPECT_EQ(compilar(GetParam()), nullptr) << GetParam(); }

INSTANTIATE_TEST_SUITE_P(Casos, PatronInvalido,
                         ::testing::Values("(sin cerrar", "[\\d", "[a-\\d]", "[!-\\w]", "\\", "a\\", "[z-a]",
                                           "\\Z", "(?<n>a)", "a**"));

// Builds niveles openings of apertura, an 'a', then niveles ')'. For example, anidado(2, "(?:")
// gives "(?:(?:a))".
std::string anidado(int niveles, const char* apertura = "(") {
  std::string patron;
  for (int i = 0; i < niveles; ++i) patron += apertura;
  patron += 'a';
  for (int i = 0; i < niveles; ++i) patron += ')';
  return patron;
}

// PROFUNDIDAD_MAXIMA_PATRON applies alike to capturing and non-capturing groups, so a pattern
// nested exactly that deep translates. One level more fails, including with a flag group "(?i:".
TEST(PatronAnidado, HastaDoscientosCincuentaNiveles) {
  EXPECT_TRUE(traducir_patron(anidado(PROFUNDIDAD_MAXIMA_PATRON)).has_value());
  EXPECT_TRUE(traducir_patron(anidado(PROFUNDIDAD_MAXIMA_PATRON, "(?:")).has_value());
  EXPECT_FALSE(traducir_patron(anidado(PROFUNDIDAD_MAXIMA_PATRON + 1)).has_value());
  EXPECT_FALSE(traducir_patron(anidado(PROFUNDIDAD_MAXIMA_PATRON + 1, "(?:")).has_value());
  EXPECT_FALSE(traducir_patron(anidado(PROFUNDIDAD_MAXIMA_PATRON + 1, "(?i:")).has_value());
}

// Each pattern holds 300 of something that looks like an opening but never nests: groups that
// close in sequence, bare flag settings, escaped, bracketed or quoted parentheses. Only open
// groups count toward the depth, so every pattern must translate and compile.
TEST(PatronAnidado, SoloCuentanLosGruposAbiertos) {
  std::string secuencia, banderas, escapados, en_clase, citados;
  for (int i = 0; i < 300; ++i) {
    secuencia += "(a)";
    banderas += "(?i)";
    escapados += "\\(";
    en_clase += "[(]";
  }
  // \Q...\E quotes 300 '(' as literal characters, so none of them opens a group.
  citados.append("\\Q").append(300, '(').append("\\E");
  for (const std::string& patron : {secuencia, banderas, escapados, en_clase, citados}) {
    EXPECT_TRUE(traducir_patron(patron).has_value()) << patron.substr(0, 12);
    EXPECT_NE(compilar(patron), nullptr) << patron.substr(0, 12);
  }
}

struct CasoPosiciones {
  const char* patron;
  std::uint64_t posiciones;
};

class PatronPosiciones : public ::testing::TestWithParam<CasoPosiciones> {};

// Counted repetitions are written out, everything else is one position per character or class.
TEST_P(PatronPosiciones, CuentaLasRepeticionesEscritas) {
  EXPECT_EQ(posiciones_patron(GetParam().patron), GetParam().posiciones) << GetParam().patron;
}

// Worked counts: "a{2,}" is 3 (two written plus one for the open end), "(ab|c){2}" is 6 (two
// copies of a, b, c), and "a{x}" is 4 because it is no repetition. "\\Qa{9}\\E" is 4 quoted
// characters, and "a{0}b" is 1.
INSTANTIATE_TEST_SUITE_P(
    Casos, PatronPosiciones,
    ::testing::Values(CasoPosiciones{"", 0}, CasoPosiciones{"(?i)banco", 5}, CasoPosiciones{"\\w+@\\w+", 3},
                      CasoPosiciones{"a{3}", 3}, CasoPosiciones{"a{2,}", 3}, CasoPosiciones{"a{2,5}?", 5},
                      CasoPosiciones{"a{0}b", 1}, CasoPosiciones{"(ab|c){2}", 6},
                      CasoPosiciones{"(?:a|b){3}c", 7}, CasoPosiciones{"(?P<n>ab){2}", 4},
                      CasoPosiciones{"((a){10}){10}", 100}, CasoPosiciones{"[^x]{1000}", 1000},
                      CasoPosiciones{"[a-z{}]{4}", 4}, CasoPosiciones{"\\x{41}{5}", 5},
                      CasoPosiciones{"\\pL{3}\\p{Greek}", 4}, CasoPosiciones{"\\Qa{9}\\E", 4},
                      CasoPosiciones{"^a\\b$", 1}, CasoPosiciones{"a{x}", 4}, CasoPosiciones{"día", 3},
                      CasoPosiciones{"(?i)(?s:.){0,190}x", 191}));

// The translation and the count read a pattern the same way: a Perl class becomes one class
// again, and what RE2 reads as one piece (\p{...}, \x{...}, a group's prefix, a quoted text) is
// one piece for both, never translated on the inside. The translation therefore holds as many
// positions as the pattern that was counted.
class PatronMismaLectura : public ::testing::TestWithParam<const char*> {};

// The count taken on the source must stay the count of what is compiled, so a budget checked
// before translating still holds after it.
TEST_P(PatronMismaLectura, LaTraduccionTieneLasPosicionesContadas) {
  const auto traducido = traducir_patron(GetParam());
  ASSERT_TRUE(traducido.has_value()) << traducido.error();
  EXPECT_EQ(posiciones_patron(*traducido), posiciones_patron(GetParam())) << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Casos, PatronMismaLectura,
                         ::testing::Values("\\w+@\\w+\\.\\w+", "\\b\\d{1,2}\\.\\d{3}\\.\\d{3}-[\\dkK]\\b",
                                           "^\\s*\\[Privado\\]", "(?i)banco\\s\\w{3}", "[\\s--/]{3}x",
                                           "[^\\W\\d]{2}", "\\Q\\d(\\E\\d{4}", "(?P<n>\\d){2}",
                                           "\\p{Greek}\\D{2}", "\\p{\\d}{9}", "\\x{\\w}{9}", "\\P{\\s}x{3}"));

// Nested repetitions can promise more positions than any budget; the count saturates instead of
// wrapping around to a small number.
TEST(PatronPosiciones, NoDaLaVueltaConRepeticionesAnidadas) {
  // Twelve nested {1000} promise 1000^12 positions, far beyond what 64 bits hold. A wrapping count
  // could come out small enough to pass the budget; the test requires more than 2^40.
  std::string patron = "a";
  for (int i = 0; i < 12; ++i) patron = "(" + patron + "){1000}";
  EXPECT_GT(posiciones_patron(patron), std::uint64_t{1} << 40);
}

// The expansion of the Unicode classes is what can make a translation large: a bound stops it.
TEST(PatronTraduccion, UnaTraduccionMasLargaQueSuTopeFalla) {
  // The second argument of traducir_patron bounds the size of the translation.
  const std::string patron = "\\w\\w\\w";
  const auto entera = traducir_patron(patron);
  ASSERT_TRUE(entera);
  // The bound is inclusive: a bound equal to the exact size of the full translation still
  // succeeds.
  EXPECT_TRUE(traducir_patron(patron, entera->size()));
  // One byte less than the full translation fails, with ERROR_PATRON_DEMASIADO_GRANDE as the
  // error.
  const auto cortada = traducir_patron(patron, entera->size() - 1);
  ASSERT_FALSE(cortada);
  EXPECT_EQ(cortada.error(), ERROR_PATRON_DEMASIADO_GRANDE);
  // Even a single bracketed \w expands past 100 bytes, so the bound applies inside bracketed
  // classes too.
  EXPECT_FALSE(traducir_patron("[\\w]", 100));
}

}  // namespace
}  // namespace agente
