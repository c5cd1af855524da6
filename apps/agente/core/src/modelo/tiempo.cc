/*
 * Formats instants as UTC timestamps and parses RFC 3339-style timestamps back into Instante.
 * Writing splits the instant into a civil day and a time of day with chrono, then fills a fixed
 * buffer two digits at a time. Reading is a hand-written cursor parser: each helper takes the
 * string_view by reference and removes what it consumed, so helpers must be called in the text's
 * field order. Every failure yields one of four fixed messages. Calendar validity, the offset and
 * the 64-bit nanosecond range are checked only after the syntax has been read.
 */
#include "modelo/tiempo.h"

#include <cstdint>
#include <limits>

namespace agente {

namespace {

using namespace std::chrono;

// Writes only the last two decimal digits of v; for example, 123 gives "23".
void dos_cifras(char* p, unsigned v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

std::string escribir_fecha(Instante t, bool con_milisegundos) {
  // Whole milliseconds: the sub-millisecond part is cut off, never rounded.
  const auto ms = floor<milliseconds>(t);
  // floor rounds toward the earlier day, so the time of day stays non-negative before 1970: -1 ms
  // gives the previous day at 23:59:59.999.
  const auto dia = floor<days>(ms);
  const year_month_day ymd{dia};
  const hh_mm_ss<milliseconds> hora{ms - dia};
  // "YYYY-MM-DDTHH:MM:SS.mmmZ"
  char buf[24];
  // The year goes out as two pairs of digits: 2024 gives "20" then "24".
  const auto anio = static_cast<unsigned>(static_cast<int>(ymd.year()));
  dos_cifras(buf, anio / 100);
  dos_cifras(buf + 2, anio % 100);
  buf[4] = '-';
  dos_cifras(buf + 5, static_cast<unsigned>(ymd.month()));
  buf[7] = '-';
  dos_cifras(buf + 8, static_cast<unsigned>(ymd.day()));
  buf[10] = 'T';
  dos_cifras(buf + 11, static_cast<unsigned>(hora.hours().count()));
  buf[13] = ':';
  dos_cifras(buf + 14, static_cast<unsigned>(hora.minutes().count()));
  buf[16] = ':';
  dos_cifras(buf + 17, static_cast<unsigned>(hora.seconds().count()));
  if (!con_milisegundos) {
    buf[19] = 'Z';
    return std::string(buf, 20);
  }
  const auto milis = static_cast<unsigned>(hora.subseconds().count());
  buf[19] = '.';
  // The milliseconds (0 to 999) are written as a hundreds digit plus two more digits, so 7 gives
  // "007".
  buf[20] = static_cast<char>('0' + milis / 100);
  dos_cifras(buf + 21, milis % 100);
  buf[23] = 'Z';
  return std::string(buf, 24);
}

constexpr std::string_view kInvalido = "input contains invalid characters";
constexpr std::string_view kCorto = "premature end of input";
constexpr std::string_view kLargo = "trailing input";
constexpr std::string_view kFueraDeRango = "input is out of range";

using Falla = Inesperado<std::string>;
Falla falla(std::string_view m) { return inesperado(std::string(m)); }

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// Between `minimo` and `maximo` digits; fewer than `minimo` fail.
Esperado<std::int64_t, std::string> cifras(std::string_view& s, std::size_t minimo, std::size_t maximo) {
  // Checking the length first makes a short input report kCorto rather than kInvalido.
  if (s.size() < minimo) return falla(kCorto);
  std::int64_t n = 0;
  std::size_t i = 0;
  // Reading stops after maximo digits and leaves any further digits to the next step: with a limit
  // of 4, "20245" yields 2024 and leaves "5".
  for (; i < maximo && i < s.size(); ++i) {
    if (!es_digito(s[i])) {
      if (i < minimo) return falla(kInvalido);
      break;
    }
    n = n * 10 + (s[i] - '0');
  }
  // The cursor moves only on success; both failure returns above leave s untouched.
  s.remove_prefix(i);
  return n;
}

Esperado<Nada, std::string> caracter(std::string_view& s, char c) {
  if (s.empty()) return falla(kCorto);
  if (s.front() != c) return falla(kInvalido);
  s.remove_prefix(1);
  return Nada{};
}

// "Z", "z" or a signed "HH:MM" below 24 hours; the offset in seconds east of UTC.
Esperado<std::int64_t, std::string> desfase(std::string_view& s) {
  if (!s.empty() && (s.front() == 'Z' || s.front() == 'z')) {
    s.remove_prefix(1);
    return 0;
  }
  bool negativo;
  if (s.empty()) return falla(kCorto);
  if (s.front() == '+' || s.front() == '-') {
    negativo = s.front() == '-';
    s.remove_prefix(1);
  } else if (s.starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
    negativo = true;
    s.remove_prefix(3);
  } else {
    return falla(kInvalido);
  }
  if (s.size() < 2) return falla(kCorto);
  if (!es_digito(s[0]) || !es_digito(s[1])) return falla(kInvalido);
  const int horas = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  if (auto e = caracter(s, ':'); !e) return inesperado(std::move(e).error());
  if (s.size() < 2) return falla(kCorto);
  if (!es_digito(s[1]) || !es_digito(s[0])) return falla(kInvalido);
  // A first minute digit above 5 fails, which limits the minutes to 0 through 59.
  if (s[0] > '5') return falla(kFueraDeRango);
  const int minutos = (s[0] - '0') * 10 + (s[1] - '0');
  s.remove_prefix(2);
  // For example, "+05:30" gives 19800 seconds, and "-00:00" gives 0.
  const std::int64_t segundos = horas * 3600 + minutos * 60;
  // The limit is 23:59, or 86340 seconds, so "+24:00" fails here.
  if (segundos > (23 * 60 + 59) * 60) return falla(kFueraDeRango);
  return negativo ? -segundos : segundos;
}

}  // namespace

std::string serializar_fecha(Instante t) { return escribir_fecha(t, true); }

std::string serializar_fecha_segundos(Instante t) { return escribir_fecha(t, false); }

Esperado<Instante, std::string> leer_fecha(std::string_view texto) {
  std::string_view s = texto;
// LEER keeps the Esperado in a hidden var_ variable, returns its error early, and otherwise binds
// var to the value.
#define LEER(var, expr)                                      \
  auto var##_ = (expr);                                      \
  if (!var##_) return inesperado(std::move(var##_).error()); \
  const auto var = *var##_
#define EXIGIR(expr) \
  if (auto e_ = (expr); !e_) return inesperado(std::move(e_).error())

  LEER(anio, cifras(s, 4, 4));
  EXIGIR(caracter(s, '-'));
  LEER(mes, cifras(s, 2, 2));
  // Only 1 to 31 is checked here; the day's fit to its month is left to ymd.ok() below.
  if (mes < 1 || mes > 12) return falla(kFueraDeRango);
  EXIGIR(caracter(s, '-'));
  LEER(dia, cifras(s, 2, 2));
  if (dia < 1 || dia > 31) return falla(kFueraDeRango);
  if (s.empty()) return falla(kCorto);
  if (s.front() != 'T' && s.front() != 't' && s.front() != ' ') return falla(kInvalido);
  s.remove_prefix(1);
  LEER(hora, cifras(s, 2, 2));
  if (hora > 23) return falla(kFueraDeRango);
  EXIGIR(caracter(s, ':'));
  LEER(minuto, cifras(s, 2, 2));
  if (minuto > 59) return falla(kFueraDeRango);
  EXIGIR(caracter(s, ':'));
  LEER(segundo, cifras(s, 2, 2));
  // 60 is a leap second: it counts as the first second of the next minute.
  if (segundo > 60) return falla(kFueraDeRango);
  std::int64_t nanos = 0;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    const std::size_t antes = s.size();
    LEER(fraccion, cifras(s, 1, 9));
    nanos = fraccion;
    // The fraction is scaled to nanoseconds by its digit count: ".5" reads 5 from one digit, and
    // eight multiplications by 10 turn it into 500000000.
    for (std::size_t leidas = antes - s.size(); leidas < 9; ++leidas) nanos *= 10;
    // Digits after the ninth are read and ignored.
    while (!s.empty() && es_digito(s.front())) s.remove_prefix(1);
  }
  // An offset is mandatory: text that ends after the seconds fails with kCorto.
  LEER(desfase_seg, desfase(s));
  if (!s.empty()) return falla(kLargo);
#undef LEER
#undef EXIGIR

  const year_month_day ymd{year{static_cast<int>(anio)}, month{static_cast<unsigned>(mes)},
                           day{static_cast<unsigned>(dia)}};
  // Catches days beyond the month's length, for example 2023-02-30.
  if (!ymd.ok()) return falla(kFueraDeRango);
  const std::int64_t dias = sys_days{ymd}.time_since_epoch().count();
  // The offset is subtracted to reach UTC, so 10:00+02:00 becomes 08:00Z. A leap second of 60
  // simply adds into the next minute.
  std::int64_t segundos = dias * 86400 + hora * 3600 + minuto * 60 + segundo - desfase_seg;
  // For example, -2 s plus 500000000 ns becomes -1 s and -500000000 ns, which is still -1.5 s.
  // Keeping segundos nearer zero keeps the multiplication below in range for the earliest
  // instants.
  if (segundos < 0 && nanos > 0) {
    // Before 1970 the fraction is carried as a negative part, so that the earliest instants do
    // not overflow on the way.
    segundos += 1;
    nanos -= 1'000'000'000;
  }
  // An instant keeps nanoseconds in 64 bits: about the years 1677 to 2262. The first fraction
  // of a millisecond of that span is left out too, so that every instant read can be written
  // with whole milliseconds and read again.
  constexpr std::int64_t kMinimo = std::numeric_limits<std::int64_t>::min() / 1'000'000 * 1'000'000;
  std::int64_t total;
  // Both the scaling to nanoseconds and the addition of the fraction are overflow-checked, and
  // either overflow reports kFueraDeRango.
  if (__builtin_mul_overflow(segundos, std::int64_t{1'000'000'000}, &total) ||
      __builtin_add_overflow(total, nanos, &total) || total < kMinimo) {
    return falla(kFueraDeRango);
  }
  return Instante{nanoseconds{total}};
}

}  // namespace agente
