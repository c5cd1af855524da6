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

// What \d \D \s \S \w \W (the letra) stand for inside a bracketed class: the class's items,
// or those of its complement for the upper-case letters.
const std::string& items_perl(char letra) {
  const bool negada = letra == 'D' || letra == 'S' || letra == 'W';
  const Clase& clase = (letra == 'd' || letra == 'D')   ? clase_digito()
                       : (letra == 's' || letra == 'S') ? clase_espacio()
                                                        : clase_palabra();
  return negada ? clase.opuestos : clase.items;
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

// Where the translation goes; with no text, only the end of a class is sought.
class Salida {
 public:
  Salida(std::string* texto, std::size_t largo_maximo) : texto_(texto), largo_maximo_(largo_maximo) {}

  Salida& operator+=(char c) {
    if (texto_ != nullptr) texto_->push_back(c);
    return *this;
  }
  Salida& operator+=(std::string_view parte) {
    if (texto_ != nullptr) texto_->append(parte);
    return *this;
  }
  // The expansions of the Perl classes are what makes a translation large.
  bool excedida() const { return texto_ != nullptr && texto_->size() > largo_maximo_; }

 private:
  std::string* texto_;
  std::size_t largo_maximo_;
};

// Translates the bracketed class that starts at patron[i] == '[' and returns the position after
// it (the end of the pattern when it is not closed; RE2 then reports it). Items are read the way
// RE2 reads them: [:name:] up to the first ":]", \p{...}, a Perl class, or a character that may
// start a range.
Esperado<std::size_t, std::string> traducir_clase(std::string_view patron, std::size_t i, Salida& salida) {
  salida += '[';
  ++i;
  if (i < patron.size() && patron[i] == '^') salida += patron[i++];
  bool primero = true;
  while (i < patron.size()) {
    const char c = patron[i];
    if (c == ']' && !primero) {
      salida += c;
      return i + 1;
    }
    primero = false;
    if (c == '[' && i + 1 < patron.size() && patron[i + 1] == ':') {
      const std::size_t fin = patron.find(":]", i + 2);
      if (fin != std::string_view::npos) {
        salida += patron.substr(i, fin + 2 - i);
        i = fin + 2;
        continue;
      }
    }
    if (c == '\\' && i + 1 < patron.size() && (patron[i + 1] == 'p' || patron[i + 1] == 'P')) {
      const std::size_t fin = fin_de_grupo_unicode(patron, i);
      salida += patron.substr(i, fin - i);
      i = fin;
      continue;
    }
    if (es_clase_perl_en(patron, i)) {
      salida += items_perl(patron[i + 1]);
      if (salida.excedida()) return inesperado(std::string(ERROR_PATRON_DEMASIADO_GRANDE));
      i += 2;
      if (i + 1 >= patron.size() || patron[i] != '-' || patron[i + 1] == ']') continue;
      // RE2 reads a "-" after a Perl class as a character of its own (one that may start a
      // range); written bare it would join the expansion's last range to what follows.
      salida += "\\-";
      ++i;
    } else {
      const std::size_t n = largo_caracter(patron, i);
      salida += patron.substr(i, n);
      i += n;
    }
    // After a character, "-" and anything but "]" make a range, whose end is a character too.
    if (i + 1 < patron.size() && patron[i] == '-' && patron[i + 1] != ']') {
      salida += '-';
      ++i;
      if (es_clase_perl_en(patron, i)) return inesperado(std::string("clase como fin de rango"));
      const std::size_t n = largo_caracter(patron, i);
      salida += patron.substr(i, n);
      i += n;
    }
  }
  return i;
}

}  // namespace

Esperado<std::string, std::string> traducir_patron(std::string_view patron, std::size_t largo_maximo) {
  std::string texto;
  texto.reserve(std::min(patron.size(), largo_maximo));
  Salida salida(&texto, largo_maximo);
  int profundidad = 0;
  std::size_t i = 0;
  while (i < patron.size()) {
    const char c = patron[i];
    if (c == '\\' && i + 1 < patron.size()) {
      const char letra = patron[i + 1];
      if (letra == 'Q') {
        // Literal text up to the first \E, or to the end.
        const std::size_t fin = patron.find("\\E", i + 2);
        const std::size_t hasta = fin == std::string_view::npos ? patron.size() : fin + 2;
        salida += patron.substr(i, hasta - i);
        i = hasta;
        continue;
      }
      if (es_letra_perl(letra)) {
        // Outside a class the same items stand in a class of their own.
        salida += '[';
        salida += items_perl(letra);
        salida += ']';
        if (salida.excedida()) return inesperado(std::string(ERROR_PATRON_DEMASIADO_GRANDE));
      } else {
        salida += patron.substr(i, 2);
      }
      i += 2;
      continue;
    }
    if (c == '[') {
      const auto fin = traducir_clase(patron, i, salida);
      if (!fin) return inesperado(fin.error());
      i = *fin;
      continue;
    }
    if (c == '(' && ++profundidad > PROFUNDIDAD_MAXIMA_PATRON) {
      return inesperado(std::string("grupos anidados en mas de 250 niveles"));
    }
    if (c == ')' && profundidad > 0) --profundidad;
    salida += c;
    ++i;
  }
  if (salida.excedida()) return inesperado(std::string(ERROR_PATRON_DEMASIADO_GRANDE));
  return texto;
}

namespace {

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

}  // namespace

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
  Salida sin_texto(nullptr, 0);
  std::size_t i = 0;
  while (i < patron.size()) {
    const char c = patron[i];
    if (c == '\\' && i + 1 < patron.size()) {
      const char letra = patron[i + 1];
      if (letra == 'Q') {
        const std::size_t fin = patron.find("\\E", i + 2);
        const std::size_t hasta = fin == std::string_view::npos ? patron.size() : fin;
        for (std::size_t k = i + 2; k < hasta; k += largo_caracter(patron, k)) item(1);
        i = fin == std::string_view::npos ? patron.size() : fin + 2;
        continue;
      }
      if (letra == 'b' || letra == 'B' || letra == 'A' || letra == 'z') {
        item(0);  // an empty-width assertion
        i += 2;
        continue;
      }
      item(1);
      i = letra == 'p' || letra == 'P' ? fin_de_grupo_unicode(patron, i) : i + largo_caracter(patron, i);
      continue;
    }
    if (c == '[') {
      const auto fin = traducir_clase(patron, i, sin_texto);
      item(1);
      i = fin ? *fin : patron.size();
      continue;
    }
    if (c == '(') {
      std::size_t j = i + 1;
      if (j < patron.size() && patron[j] == '?') {
        // (?flags) alone sets flags; (?flags:, (?P<name> and (?<name> open a group whose first
        // item comes after the prefix.
        ++j;
        while (j < patron.size() && patron[j] != ')' && patron[j] != ':' && patron[j] != '>') ++j;
        if (j < patron.size() && patron[j] == ')') {
          item(0);
          i = j + 1;
          continue;
        }
        ++j;
      }
      pila.emplace_back();
      i = j;
      continue;
    }
    if (c == ')') {
      if (pila.size() > 1) {
        const std::uint64_t grupo = pila.back().suma;
        pila.pop_back();
        item(grupo);
      }
      ++i;
      continue;
    }
    if (c == '|' || c == '^' || c == '$') {
      item(0);
      ++i;
      continue;
    }
    if (c == '*' || c == '+' || c == '?') {
      // One copy of the item, however often it repeats.
      ++i;
      continue;
    }
    if (c == '{') {
      if (const auto rep = repeticion(patron, i)) {
        Marco& m = pila.back();
        // The item counted once already; the repetition makes `copias` of it.
        m.suma = sumar(m.suma - m.ultimo, multiplicar(m.ultimo, rep->first));
        m.ultimo = multiplicar(m.ultimo, rep->first);
        i = rep->second;
        continue;
      }
    }
    item(1);
    i += largo_caracter(patron, i);
  }
  std::uint64_t total = 0;
  for (const Marco& m : pila) total = sumar(total, m.suma);
  return total;
}

}  // namespace agente
