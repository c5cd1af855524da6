#include "tramos/patron.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "texto/texto.h"

namespace agente {
namespace {

constexpr char32_t kMaximo = 0x10FFFF;

bool es_digito(char32_t c) {
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ND;
}

// Alphabetic, marks, decimal digits, connector punctuation and the two joiners. Alphabetic is
// every letter and letter number plus some marks and the circled and squared Latin letters.
bool es_palabra(char32_t c) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_PC:
      return true;
    default:
      break;
  }
  return c == 0x200C || c == 0x200D || (c >= 0x24B6 && c <= 0x24E9) || (c >= 0x1F130 && c <= 0x1F149) ||
         (c >= 0x1F150 && c <= 0x1F169) || (c >= 0x1F170 && c <= 0x1F189);
}

void agregar_punto(std::string& salida, char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  salida += buf;
}

void agregar_rango(std::string& salida, char32_t desde, char32_t hasta) {
  agregar_punto(salida, desde);
  if (hasta != desde) {
    salida += '-';
    agregar_punto(salida, hasta);
  }
}

// The items of a bracketed class (without the brackets): for the class itself and for its
// complement, as ranges of scalar values, both from one pass over them.
struct Clase {
  std::string items;
  std::string opuestos;
};

Clase clase_de(bool (*pertenece)(char32_t)) {
  Clase clase;
  char32_t desde = 0;
  bool dentro = pertenece(0);
  const auto cerrar = [&](char32_t hasta) {
    agregar_rango(dentro ? clase.items : clase.opuestos, desde, hasta);
  };
  for (char32_t c = 1; c <= kMaximo; ++c) {
    if (c == 0xD800) {  // surrogates are no scalar values and never occur in UTF-8 text
      cerrar(c - 1);
      c = 0xE000;
      desde = c;
      dentro = pertenece(c);
      continue;
    }
    const bool en_clase = pertenece(c);
    if (en_clase != dentro) {
      cerrar(c - 1);
      desde = c;
      dentro = en_clase;
    }
  }
  cerrar(kMaximo);
  return clase;
}

const Clase& clase_digito() {
  static const Clase clase = clase_de(es_digito);
  return clase;
}
const Clase& clase_espacio() {
  static const Clase clase = clase_de(es_espacio_blanco);
  return clase;
}
const Clase& clase_palabra() {
  static const Clase clase = clase_de(es_palabra);
  return clase;
}

// What \d \D \s \S \w \W (the letra) stand for inside a bracketed class: the class's items,
// or those of its complement for the upper-case letters.
const std::string& items_perl(char letra) {
  const bool negada = letra == 'D' || letra == 'S' || letra == 'W';
  const Clase& clase = (letra == 'd' || letra == 'D')   ? clase_digito()
                       : (letra == 's' || letra == 'S') ? clase_espacio()
                                                        : clase_palabra();
  return negada ? clase.opuestos : clase.items;
}

// --- Reading a pattern ---------------------------------------------------------------------
// One reader of the pattern syntax serves both the translation and the count of positions:
// what one of them takes for a group, a class, a quoted text or an escape, the other must take
// for the same, or a pattern could be counted as small and still be translated into a large one.

bool es_letra_perl(char letra) {
  switch (letra) {
    case 'd':
    case 'D':
    case 's':
    case 'S':
    case 'w':
    case 'W':
      return true;
    default:
      return false;
  }
}

// Length of the character or escape at patron[i] that RE2 reads as one character: a UTF-8
// character, \x{...}, or a backslash and the character after it.
std::size_t largo_caracter(std::string_view patron, std::size_t i) {
  std::size_t fin = i + 1;
  if (patron[i] == '\\' && fin < patron.size()) {
    if (patron[fin] == 'x' && fin + 1 < patron.size() && patron[fin + 1] == '{') {
      const std::size_t cierre = patron.find('}', fin);
      return cierre == std::string_view::npos ? patron.size() - i : cierre + 1 - i;
    }
    ++fin;
  }
  while (fin < patron.size() && (static_cast<unsigned char>(patron[fin]) & 0xC0) == 0x80) ++fin;
  return fin - i;
}

bool es_clase_perl_en(std::string_view patron, std::size_t i) {
  return patron[i] == '\\' && i + 1 < patron.size() && es_letra_perl(patron[i + 1]);
}

// The end of \p{...}, \pL, \P{...} or \PL that starts at patron[i].
std::size_t fin_de_grupo_unicode(std::string_view patron, std::size_t i) {
  std::size_t fin = i + 2;
  if (fin < patron.size() && patron[fin] == '{') {
    const std::size_t cierre = patron.find('}', fin);
    return cierre == std::string_view::npos ? patron.size() : cierre + 1;
  }
  if (fin < patron.size()) fin += largo_caracter(patron, fin);
  return fin;
}

constexpr std::uint64_t kSinTope = std::uint64_t{1} << 62;

std::uint64_t sumar(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kSinTope); }
std::uint64_t multiplicar(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSinTope / b ? kSinTope : a * b;
}

// A repetition {n}, {n,} or {n,m} at patron[i] == '{': the most copies it makes of what it
// follows (n+1 for {n,}: n copies, the last one repeated), and where it ends. None when the
// braces are no repetition, which RE2 then reads as a literal "{".
std::optional<std::pair<std::uint64_t, std::size_t>> repeticion(std::string_view patron, std::size_t i) {
  std::size_t j = i + 1;
  const auto numero = [&]() -> std::optional<std::uint64_t> {
    const std::size_t desde = j;
    std::uint64_t n = 0;
    while (j < patron.size() && patron[j] >= '0' && patron[j] <= '9') {
      n = std::min<std::uint64_t>(n * 10 + static_cast<std::uint64_t>(patron[j] - '0'), kSinTope);
      ++j;
    }
    if (j == desde) return std::nullopt;
    return n;
  };
  const auto minimo = numero();
  if (!minimo) return std::nullopt;
  std::uint64_t copias = *minimo;
  if (j < patron.size() && patron[j] == ',') {
    ++j;
    if (j < patron.size() && patron[j] == '}') {
      copias = sumar(*minimo, 1);
    } else {
      const auto maximo = numero();
      if (!maximo) return std::nullopt;
      copias = *maximo;
    }
  }
  if (j >= patron.size() || patron[j] != '}') return std::nullopt;
  return std::make_pair(copias, j + 1);
}

enum class TipoPieza : std::uint8_t {
  // Outside a bracketed class.
  caracter,            // matches one character: a, ., \n, \x{41}, \pL, \p{Greek}
  clase_perl,          // \d \D \s \S \w \W (inside a class too)
  cita,                // \Q...\E, or \Q to the end; `cantidad` is how many characters it holds
  aserto,              // matches no character: ^ $ \b \B \A \z
  alternativa,         // |
  grupo,               // ( with what may follow it up to the group's first item: (?: (?i: (?P<n>
  banderas,            // (?flags), which sets flags and opens no group
  fin_grupo,           // )
  repeticion,          // * + ?
  repeticion_contada,  // {n} {n,} {n,m}; `cantidad` is how many copies it makes
  clase,               // [ or [^, which opens a bracketed class
  // Inside a bracketed class.
  item_clase,         // a character, a range of two, [:name:] or \p{...}
  guion_tras_clase,   // a "-" right after a Perl class, and the range it may start
  fin_clase,          // ]
  rango_hasta_clase,  // a range whose end is a Perl class; it runs to the end of the pattern
};

struct Pieza {
  TipoPieza tipo;
  std::size_t inicio;
  std::size_t fin;
  std::uint64_t cantidad = 0;
  bool en_clase = false;
};

// The pieces of a pattern in order, read the way RE2 reads them. Syntax errors are left for RE2
// to report: an unclosed class or \Q simply runs to the end.
class LectorPatron {
 public:
  explicit LectorPatron(std::string_view patron) : patron_(patron) {}

  std::optional<Pieza> siguiente() {
    if (pos_ >= patron_.size()) return std::nullopt;
    const Pieza pieza = en_clase_ ? leer_en_clase() : leer_fuera();
    pos_ = pieza.fin;
    return pieza;
  }

  std::string_view texto(const Pieza& pieza) const {
    return patron_.substr(pieza.inicio, pieza.fin - pieza.inicio);
  }
  char letra_perl(const Pieza& pieza) const { return patron_[pieza.inicio + 1]; }

 private:
  Pieza leer_fuera() {
    const std::size_t i = pos_;
    const char c = patron_[i];
    if (c == '\\' && i + 1 < patron_.size()) {
      const char letra = patron_[i + 1];
      if (letra == 'Q') {
        // Literal text up to the first \E, or to the end.
        const std::size_t fin = patron_.find("\\E", i + 2);
        const std::size_t hasta = fin == std::string_view::npos ? patron_.size() : fin;
        std::uint64_t caracteres = 0;
        for (std::size_t k = i + 2; k < hasta; k += largo_caracter(patron_, k)) ++caracteres;
        return {TipoPieza::cita, i, fin == std::string_view::npos ? hasta : fin + 2, caracteres};
      }
      // Continuation bytes right after the letter stay with the escape, as after any other.
      if (es_letra_perl(letra)) return {TipoPieza::clase_perl, i, i + largo_caracter(patron_, i)};
      if (letra == 'b' || letra == 'B' || letra == 'A' || letra == 'z') return {TipoPieza::aserto, i, i + 2};
      if (letra == 'p' || letra == 'P') return {TipoPieza::caracter, i, fin_de_grupo_unicode(patron_, i)};
      return {TipoPieza::caracter, i, i + largo_caracter(patron_, i)};
    }
    switch (c) {
      case '[': {
        en_clase_ = true;
        primero_ = true;
        const bool negada = i + 1 < patron_.size() && patron_[i + 1] == '^';
        return {TipoPieza::clase, i, i + (negada ? 2 : 1)};
      }
      case '(':
        return apertura(i);
      case ')':
        return {TipoPieza::fin_grupo, i, i + 1};
      case '|':
        return {TipoPieza::alternativa, i, i + 1};
      case '^':
      case '$':
        return {TipoPieza::aserto, i, i + 1};
      case '*':
      case '+':
      case '?':
        return {TipoPieza::repeticion, i, i + 1};
      case '{':
        if (const auto rep = repeticion(patron_, i))
          return {TipoPieza::repeticion_contada, i, rep->second, rep->first};
        break;
      default:
        break;
    }
    return {TipoPieza::caracter, i, i + largo_caracter(patron_, i)};
  }

  // (?flags) alone sets flags; (?flags:, (?P<name> and (?<name> open a group whose first item
  // comes after the prefix.
  Pieza apertura(std::size_t i) const {
    std::size_t j = i + 1;
    if (j < patron_.size() && patron_[j] == '?') {
      ++j;
      while (j < patron_.size() && patron_[j] != ')' && patron_[j] != ':' && patron_[j] != '>') ++j;
      if (j < patron_.size() && patron_[j] == ')') return {TipoPieza::banderas, i, j + 1};
      j = std::min(j + 1, patron_.size());
    }
    return {TipoPieza::grupo, i, j};
  }

  // Items are read the way RE2 reads them: [:name:] up to the first ":]", \p{...}, a Perl
  // class, or a character that may start a range.
  Pieza leer_en_clase() {
    const std::size_t i = pos_;
    const char c = patron_[i];
    if (tras_clase_perl_) {
      tras_clase_perl_ = false;
      // RE2 reads a "-" after a Perl class as a character of its own, one that may start a range.
      if (c == '-' && i + 1 < patron_.size() && patron_[i + 1] != ']') {
        return con_rango(TipoPieza::guion_tras_clase, i, i + 1);
      }
    }
    if (c == ']' && !primero_) {
      en_clase_ = false;
      return {TipoPieza::fin_clase, i, i + 1, 0, true};
    }
    primero_ = false;
    if (c == '[' && i + 1 < patron_.size() && patron_[i + 1] == ':') {
      const std::size_t fin = patron_.find(":]", i + 2);
      if (fin != std::string_view::npos) return {TipoPieza::item_clase, i, fin + 2, 0, true};
    }
    if (c == '\\' && i + 1 < patron_.size() && (patron_[i + 1] == 'p' || patron_[i + 1] == 'P')) {
      return {TipoPieza::item_clase, i, fin_de_grupo_unicode(patron_, i), 0, true};
    }
    if (es_clase_perl_en(patron_, i)) {
      tras_clase_perl_ = true;
      return {TipoPieza::clase_perl, i, i + 2, 0, true};
    }
    return con_rango(TipoPieza::item_clase, i, i + largo_caracter(patron_, i));
  }

  // The piece from inicio to fin, with the rest of a range when fin is followed by "-" and
  // anything but "]"; the end of a range is a character too.
  Pieza con_rango(TipoPieza tipo, std::size_t inicio, std::size_t fin) const {
    if (fin + 1 < patron_.size() && patron_[fin] == '-' && patron_[fin + 1] != ']') {
      if (es_clase_perl_en(patron_, fin + 1))
        return {TipoPieza::rango_hasta_clase, inicio, patron_.size(), 0, true};
      fin += 1 + largo_caracter(patron_, fin + 1);
    }
    return {tipo, inicio, fin, 0, true};
  }

  std::string_view patron_;
  std::size_t pos_ = 0;
  bool en_clase_ = false;
  bool primero_ = false;          // no item of the open class read yet: a "]" is a character
  bool tras_clase_perl_ = false;  // the last item of the open class was a Perl class
};

}  // namespace

Esperado<std::string, std::string> traducir_patron(std::string_view patron, std::size_t largo_maximo) {
  std::string texto;
  texto.reserve(std::min(patron.size(), largo_maximo));
  // The translation is the pattern as written, but for what stands in place of each Perl class
  // and the backslash before a "-" that follows one in a class: the pattern is copied in runs
  // up to each of them.
  std::size_t copiado = 0;
  const auto copiar_hasta = [&](std::size_t pos) {
    texto.append(patron.substr(copiado, pos - copiado));
    copiado = pos;
  };
  // The expansions of the Perl classes are what makes a translation large.
  const auto excedida = [&] { return texto.size() > largo_maximo; };
  int profundidad = 0;
  LectorPatron lector(patron);
  while (const auto pieza = lector.siguiente()) {
    switch (pieza->tipo) {
      case TipoPieza::clase_perl:
        copiar_hasta(pieza->inicio);
        // Outside a class the same items stand in a class of their own.
        if (!pieza->en_clase) texto += '[';
        texto += items_perl(lector.letra_perl(*pieza));
        if (!pieza->en_clase) texto += ']';
        if (excedida()) return inesperado(std::string(ERROR_PATRON_DEMASIADO_GRANDE));
        copiado = pieza->inicio + 2;
        break;
      case TipoPieza::guion_tras_clase:
        // Written bare it would join the expansion's last range to what follows.
        copiar_hasta(pieza->inicio);
        texto += '\\';
        break;
      case TipoPieza::rango_hasta_clase:
        return inesperado(std::string("clase como fin de rango"));
      case TipoPieza::grupo:
      case TipoPieza::banderas:
        if (++profundidad > PROFUNDIDAD_MAXIMA_PATRON) {
          return inesperado(std::string("grupos anidados en mas de 250 niveles"));
        }
        if (pieza->tipo == TipoPieza::banderas) --profundidad;
        break;
      case TipoPieza::fin_grupo:
        if (profundidad > 0) --profundidad;
        break;
      case TipoPieza::caracter:
      case TipoPieza::cita:
      case TipoPieza::aserto:
      case TipoPieza::alternativa:
      case TipoPieza::repeticion:
      case TipoPieza::repeticion_contada:
      case TipoPieza::clase:
      case TipoPieza::item_clase:
      case TipoPieza::fin_clase:
        break;
    }
  }
  copiar_hasta(patron.size());
  if (excedida()) return inesperado(std::string(ERROR_PATRON_DEMASIADO_GRANDE));
  return texto;
}

std::uint64_t posiciones_patron(std::string_view patron) {
  // One frame per open group: the positions of what it holds so far, and those of its last
  // item, which a repetition that follows multiplies. Alternatives add up like a sequence.
  struct Marco {
    std::uint64_t suma = 0;
    std::uint64_t ultimo = 0;
  };
  std::vector<Marco> pila(1);
  const auto item = [&](std::uint64_t posiciones) {
    pila.back().suma = sumar(pila.back().suma, posiciones);
    pila.back().ultimo = posiciones;
  };
  LectorPatron lector(patron);
  while (const auto pieza = lector.siguiente()) {
    switch (pieza->tipo) {
      case TipoPieza::caracter:
      case TipoPieza::clase:
        item(1);
        break;
      case TipoPieza::clase_perl:
        if (!pieza->en_clase) item(1);
        break;
      case TipoPieza::aserto:
      case TipoPieza::alternativa:
      case TipoPieza::banderas:
        item(0);
        break;
      case TipoPieza::cita:
        // One position per quoted character, each an item of its own.
        if (pieza->cantidad > 0) {
          pila.back().suma = sumar(pila.back().suma, pieza->cantidad);
          pila.back().ultimo = 1;
        }
        break;
      case TipoPieza::grupo:
        pila.emplace_back();
        break;
      case TipoPieza::fin_grupo:
        if (pila.size() > 1) {
          const std::uint64_t grupo = pila.back().suma;
          pila.pop_back();
          item(grupo);
        }
        break;
      case TipoPieza::repeticion:
        // One copy of the item, however often it repeats.
        break;
      case TipoPieza::repeticion_contada: {
        Marco& m = pila.back();
        // The item counted once already; the repetition makes `cantidad` copies of it.
        m.suma = sumar(m.suma - m.ultimo, multiplicar(m.ultimo, pieza->cantidad));
        m.ultimo = multiplicar(m.ultimo, pieza->cantidad);
        break;
      }
      case TipoPieza::item_clase:
      case TipoPieza::guion_tras_clase:
      case TipoPieza::fin_clase:
      case TipoPieza::rango_hasta_clase:
        // A class is one position, counted where it opens.
        break;
    }
  }
  std::uint64_t total = 0;
  for (const Marco& m : pila) total = sumar(total, m.suma);
  return total;
}

}  // namespace agente
