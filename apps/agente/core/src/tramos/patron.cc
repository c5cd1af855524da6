#include "tramos/patron.h"

#include <utf8proc.h>

#include <cstdio>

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

// Translates the bracketed class that starts at patron[i] == '[' and returns the position after
// it (the end of the pattern when it is not closed; RE2 then reports it). Items are read the way
// RE2 reads them: [:name:] up to the first ":]", \p{...}, a Perl class, or a character that may
// start a range.
Esperado<std::size_t, std::string> traducir_clase(std::string_view patron, std::size_t i,
                                                  std::string& salida) {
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
        salida.append(patron.substr(i, fin + 2 - i));
        i = fin + 2;
        continue;
      }
    }
    if (c == '\\' && i + 1 < patron.size() && (patron[i + 1] == 'p' || patron[i + 1] == 'P')) {
      std::size_t fin = i + 2;
      if (fin < patron.size() && patron[fin] == '{') {
        const std::size_t cierre = patron.find('}', fin);
        fin = cierre == std::string_view::npos ? patron.size() : cierre + 1;
      } else if (fin < patron.size()) {
        fin += largo_caracter(patron, fin);
      }
      salida.append(patron.substr(i, fin - i));
      i = fin;
      continue;
    }
    if (es_clase_perl_en(patron, i)) {
      salida += items_perl(patron[i + 1]);
      i += 2;
      if (i + 1 >= patron.size() || patron[i] != '-' || patron[i + 1] == ']') continue;
      // RE2 reads a "-" after a Perl class as a character of its own (one that may start a
      // range); written bare it would join the expansion's last range to what follows.
      salida += "\\-";
      ++i;
    } else {
      const std::size_t n = largo_caracter(patron, i);
      salida.append(patron.substr(i, n));
      i += n;
    }
    // After a character, "-" and anything but "]" make a range, whose end is a character too.
    if (i + 1 < patron.size() && patron[i] == '-' && patron[i + 1] != ']') {
      salida += '-';
      ++i;
      if (es_clase_perl_en(patron, i)) return inesperado(std::string("clase como fin de rango"));
      const std::size_t n = largo_caracter(patron, i);
      salida.append(patron.substr(i, n));
      i += n;
    }
  }
  return i;
}

}  // namespace

Esperado<std::string, std::string> traducir_patron(std::string_view patron) {
  std::string salida;
  salida.reserve(patron.size());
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
        salida.append(patron.substr(i, hasta - i));
        i = hasta;
        continue;
      }
      if (es_letra_perl(letra)) {
        // Outside a class the same items stand in a class of their own.
        salida += '[';
        salida += items_perl(letra);
        salida += ']';
      } else {
        salida.append(patron.substr(i, 2));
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
  return salida;
}

}  // namespace agente
