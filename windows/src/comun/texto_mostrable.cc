#include "comun/texto_mostrable.h"

#include <algorithm>

#include "texto/texto.h"

namespace zelvo {

namespace {

bool rompe_linea(char32_t c) { return (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool es_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The marks and embeddings that change the order in which the characters after them are drawn.
bool es_control_bidi(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string texto_mostrable(std::string_view texto, std::size_t maximo) {
  std::string r;
  if (maximo == 0) return r;
  r.reserve(std::min(texto.size(), maximo * 4));
  std::size_t i = 0;
  std::size_t caracteres = 0;
  // Where the last character kept starts, so that "…" can take its place.
  std::size_t inicio_ultimo = 0;
  while (i < texto.size()) {
    if (caracteres == maximo) {
      r.resize(inicio_ultimo);
      r += PUNTOS_SUSPENSIVOS;
      return r;
    }
    const agente::CaracterUtf8 c = agente::leer_utf8(texto, i);
    inicio_ultimo = r.size();
    if (!c.valido) {
      r += REEMPLAZO_CONTROL;
    } else if (rompe_linea(c.cp)) {
      r += REEMPLAZO_SALTO;
    } else if (es_control(c.cp) || es_control_bidi(c.cp)) {
      r += REEMPLAZO_CONTROL;
    } else {
      r.append(texto.substr(i, c.largo));
    }
    i += c.largo;
    ++caracteres;
  }
  return r;
}

}  // namespace zelvo
