#include "agente/jornada.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "datos/zonas.h"
#include "texto/texto.h"

namespace agente {
namespace {

namespace cctz = datos::cctz;

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// Skips the Unicode white space starting at pos; an invalid byte is not white space.
std::size_t saltar_espacios(std::string_view texto, std::size_t pos) {
  while (pos < texto.size()) {
    const CaracterUtf8 c = leer_utf8(texto, pos);
    if (!c.valido || !es_espacio_blanco(c.cp)) break;
    pos += c.largo;
  }
  return pos;
}

// One or two ASCII digits at pos, advancing pos past them. A third digit is left for the caller
// to refuse, since nothing may follow the number but the expected separator or the end.
std::optional<int> leer_numero(std::string_view texto, std::size_t& pos) {
  if (pos >= texto.size() || !es_digito(texto[pos])) return std::nullopt;
  int valor = texto[pos++] - '0';
  if (pos < texto.size() && es_digito(texto[pos])) valor = valor * 10 + (texto[pos++] - '0');
  return valor;
}

// 1 = Monday … 7 = Sunday.
std::uint32_t numero_dia(cctz::weekday dia) {
  switch (dia) {
    case cctz::weekday::monday:
      return 1;
    case cctz::weekday::tuesday:
      return 2;
    case cctz::weekday::wednesday:
      return 3;
    case cctz::weekday::thursday:
      return 4;
    case cctz::weekday::friday:
      return 5;
    case cctz::weekday::saturday:
      return 6;
    case cctz::weekday::sunday:
      return 7;
  }
  return 0;
}

}  // namespace

std::optional<HoraDelDia> leer_hora_hhmm(std::string_view texto) {
  std::size_t pos = saltar_espacios(texto, 0);
  const auto hora = leer_numero(texto, pos);
  if (!hora || *hora > 23) return std::nullopt;
  if (pos >= texto.size() || texto[pos] != ':') return std::nullopt;
  pos = saltar_espacios(texto, pos + 1);
  const auto minuto = leer_numero(texto, pos);
  if (!minuto || *minuto > 59 || pos != texto.size()) return std::nullopt;
  return std::chrono::hours(*hora) + std::chrono::minutes(*minuto);
}

bool en_jornada(const Politica& politica, Instante instante) {
  if (!politica.jornada) return true;
  const Jornada& jornada = *politica.jornada;
  const auto zona = datos::cargar_zona(jornada.zonaHoraria);
  if (!zona) return true;

  // cctz works in whole seconds; the fraction is added back to the local time of day, which a
  // zone offset (always whole seconds) cannot change. The second is rounded down in seconds,
  // never converted back to nanoseconds: in the first second of the instant's range that
  // second lies below what nanoseconds can hold.
  const std::chrono::nanoseconds desde_epoca = instante.time_since_epoch();
  auto segundos = std::chrono::duration_cast<std::chrono::seconds>(desde_epoca);  // toward zero
  auto fraccion = desde_epoca - segundos;
  if (fraccion < std::chrono::nanoseconds::zero()) {
    segundos -= std::chrono::seconds(1);
    fraccion += std::chrono::seconds(1);
  }
  const cctz::civil_second local = cctz::convert(std::chrono::sys_seconds(segundos), *zona);

  const std::uint32_t dia = numero_dia(cctz::get_weekday(cctz::civil_day(local)));
  if (std::find(jornada.dias.begin(), jornada.dias.end(), dia) == jornada.dias.end()) return false;

  const auto inicio = leer_hora_hhmm(jornada.inicio);
  const auto fin = leer_hora_hhmm(jornada.fin);
  if (!inicio || !fin) return true;

  const HoraDelDia hora = std::chrono::hours(local.hour()) + std::chrono::minutes(local.minute()) +
                          std::chrono::seconds(local.second()) + fraccion;
  return *inicio <= hora && hora < *fin;
}

}  // namespace agente
