#pragma once
// The title patterns a municipality might really exclude: fifty of them, of the kinds a policy
// carries (case-insensitive words, ids, card and phone numbers), shared by the benchmarks that
// measure the title filter.

#include <string>
#include <vector>

namespace agente::bench {

inline std::vector<std::string> patrones_realistas() {
  return {
      "(?i)banco",
      "Correo.*privado",
      "\\d{4}-\\d{4}",
      "(?i)cuenta\\s+corriente",
      "\\b\\d{1,2}\\.\\d{3}\\.\\d{3}-[\\dkK]\\b",
      "(?i)licencia\\s+m[eé]dica",
      "^Privado",
      "(?i)contraseña|password",
      "\\w+@\\w+\\.\\w+",
      "(?i)isapre|fonasa",
      "(?i)cl[ií]nica",
      "(?i)hospital",
      "(?i)sindicato",
      "(?i)abogad[oa]",
      "(?i)facebook",
      "(?i)whatsapp",
      "(?i)instagram",
      "(?i)netflix",
      "(?i)youtube",
      "(?i)tiktok",
      "(?i)tinder",
      "(?i)apuestas?",
      "(?i)casino",
      "(?i)spotify",
      "(?i)mercado\\s*libre",
      "(?i)aliexpress",
      "(?i)reddit",
      "(?i)linkedin",
      "(?i)ofertas?\\s+de\\s+empleo",
      "(?i)curr[ií]culum",
      "(?i)renuncia",
      "(?i)embarazo",
      "(?i)iglesia",
      "(?i)partido\\s+pol[ií]tico",
      "(?i)votaci[oó]n",
      "(?i)deuda",
      "(?i)cr[eé]dito\\s+de\\s+consumo",
      "(?i)tarjeta\\s+de\\s+cr[eé]dito",
      "\\d{16}",
      "(?i)\\bcvv\\b",
      "(?i)psic[oó]log[oa]",
      "(?i)terapia",
      "(?i)diagn[oó]stico",
      "(?i)receta\\s+m[eé]dica",
      "(?i)farmacia",
      "(?i)\\bpersonal\\b.*\\bconfidencial\\b",
      "(?i)salud\\s+mental",
      "^\\s*\\[Privado\\]",
      "(?i)juegos?\\s+en\\s+l[ií]nea",
      "(?i)citas?\\s+m[eé]dicas?",
  };
}

}  // namespace agente::bench
