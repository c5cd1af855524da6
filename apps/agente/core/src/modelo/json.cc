/*
 * Reads and writes JSON for the model types. Two readers share the LectorJson calls: LectorTexto
 * scans text with a position, a stack of container frames and a pending colon, and can place
 * errors at a line and column; LectorValor walks a parsed nlohmann::json tree the same way. A
 * caller reads a value with siguiente, or peeks with mirar. For a container it calls entrar, loops
 * on clave or elemento until they report the end, reading each member, then calls salir. The error
 * helpers build the messages, and EscritorJson appends compact JSON to a caller's string.
 */
#include "modelo/json.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <system_error>

#include "texto/texto.h"

namespace agente {

namespace {

using Clase = Encontrado::Clase;

// Joins the pieces of a message in one buffer.
std::string unir(std::initializer_list<std::string_view> piezas) {
  // The sizes are summed first, so a single reserve lets every append fit without reallocating.
  std::size_t n = 0;
  for (const auto p : piezas) n += p.size();
  std::string s;
  s.reserve(n);
  for (const auto p : piezas) s.append(p);
  return s;
}

// These are the only four bytes skipped between tokens; a form feed, for example, is not one of
// them.
bool es_blanco(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool es_digito(char c) { return c >= '0' && c <= '9'; }

// The escapes of one letter after a backslash and the byte each stands for; reading and writing
// share the table so the two directions cannot drift apart. The writer never needs '/'.
struct EscapeCorto {
  char letra;
  char byte;
};
constexpr EscapeCorto kEscapesCortos[] = {{'"', '"'},  {'\\', '\\'}, {'/', '/'},  {'b', '\b'},
                                          {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'}};

// The byte that `letra` stands for after a backslash; 0 when it is no one-letter escape.
char decodificar_escape(char letra) {
  // Returning 0 works as "none" because no entry stands for byte 0. 'u' is absent from the table
  // and is handled by escape().
  for (const auto& e : kEscapesCortos)
    if (e.letra == letra) return e.byte;
  return 0;
}

// The letter that escapes `byte` after a backslash; 0 when it has none.
char letra_de_escape(char byte) {
  for (const auto& e : kEscapesCortos)
    if (e.byte == byte) return e.letra;
  return 0;
}

// The shortest decimal digits that read back as `valor`, and the power of ten that follows
// them: valor = 0.d1d2...dn × 10^kk.
struct Digitos {
  // A double's shortest form has at most 17 significant digits, so 24 bytes leave room.
  char cifras[24];
  int cantidad = 0;
  int kk = 0;
};

template <class T>
Digitos digitos_cortos(T valor) {
  char buf[64];
  // Shortest scientific form. For example, 1234.5 gives "1.2345e+03": cifras "12345", cantidad 5,
  // exponent 3, kk 4, that is 0.12345 × 10^4.
  const auto r = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::scientific);
  Digitos d;
  const char* p = buf;
  if (*p == '-') ++p;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.cifras[d.cantidad++] = *p;
  }
  int exponente = 0;
  // The 'e' and an optional '+' are stepped over because from_chars does not accept a leading '+'.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exponente);
  d.kk = exponente + 1;
  return d;
}

// A finite number in its shortest digits: plain decimals when its power of ten kk lies in
// (minimo, maximo], exponent form otherwise.
template <class T>
void formatear_real(std::string& destino, T valor, int maximo, int minimo, bool signo_mas) {
  // signbit rather than a comparison, so that -0.0 is written as "-0.0".
  if (std::signbit(valor)) destino.push_back('-');
  if (valor == 0) {
    destino.append("0.0");
    return;
  }
  const Digitos d = digitos_cortos(std::fabs(valor));
  const std::string_view cifras(d.cifras, static_cast<std::size_t>(d.cantidad));
  const int n = d.cantidad;
  const int kk = d.kk;
  // k counts the zeros that follow the digits before the decimal point; it is negative when the
  // point falls inside or before the digits.
  const int k = kk - n;
  // Whole numbers: 100.0 has cifras "1" and kk 3, so k is 2 and the output is "1" + "00" + ".0".
  if (0 <= k && kk <= maximo) {
    destino.append(cifras);
    destino.append(static_cast<std::size_t>(k), '0');
    destino.append(".0");
  } else if (0 < kk && kk <= maximo) {
    destino.append(cifras.substr(0, static_cast<std::size_t>(kk)));
    destino.push_back('.');
    destino.append(cifras.substr(static_cast<std::size_t>(kk)));
  } else if (minimo < kk && kk <= 0) {
    destino.append("0.");
    destino.append(static_cast<std::size_t>(-kk), '0');
    destino.append(cifras);
  } else {
    destino.push_back(cifras[0]);
    if (n > 1) {
      destino.push_back('.');
      destino.append(cifras.substr(1));
    }
    destino.push_back('e');
    const int e = kk - 1;
    if (e < 0) {
      destino.push_back('-');
    } else if (signo_mas) {
      destino.push_back('+');
    }
    destino.append(std::to_string(e < 0 ? -e : e));
  }
}

// How a found number with a fraction or an exponent is shown in an error.
std::string texto_de_real(double valor) {
  // NaN and infinities are handled first because formatear_real expects a finite value. With
  // maximo 16 and minimo -5, 1e16 prints "1e16" and 1e-6 prints "1e-6".
  if (std::isnan(valor)) return "NaN";
  if (std::isinf(valor)) return valor < 0 ? "-inf" : "inf";
  std::string s;
  formatear_real(s, valor, 16, -5, false);
  return s;
}

// Line (1-based) and column (bytes consumed on that line) after `indice` bytes.
void situar_en(ErrorJson& error, std::string_view texto, std::size_t indice) {
  const std::string_view antes = texto.substr(0, indice);
  const std::size_t salto = antes.rfind('\n');
  const std::size_t inicio = salto == std::string_view::npos ? 0 : salto + 1;
  error.linea = 1 + static_cast<std::size_t>(std::count(antes.begin(), antes.begin() + inicio, '\n'));
  error.columna = indice - inicio;
}

// A double narrowed to the nearest float; beyond the float range, infinite (round to nearest,
// ties to even, as the hardware would, without leaving the defined conversions).
float estrechar(double valor) {
  constexpr double kMaximo = static_cast<double>(std::numeric_limits<float>::max());
  if (std::isnan(valor)) return std::numeric_limits<float>::quiet_NaN();
  const double magnitud = std::fabs(valor);
  if (magnitud <= kMaximo) return static_cast<float>(valor);
  // Halfway between FLT_MAX and 2^128: from there on the result is infinite.
  const double mitad = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  // Between FLT_MAX and the midpoint the nearest float is FLT_MAX. At the midpoint itself the tie
  // goes to the even neighbour, which is infinity, because FLT_MAX's last mantissa bit is odd.
  const float r =
      magnitud >= mitad ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
  return valor < 0 ? -r : r;
}

// A 64-bit integer in decimal; 24 bytes hold the longest with its sign.
template <typename Entero>
void escribir_entero(std::string& destino, Entero valor) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, valor);
  destino.append(buf, r.ptr);
}

}  // namespace

// --- ErrorJson, Encontrado --------------------------------------------------------------------

std::string ErrorJson::texto() const {
  if (!situado()) return mensaje;
  return unir({mensaje, " at line ", std::to_string(linea), " column ", std::to_string(columna)});
}

// Used by error_tipo and error_valor to name what was found: an integer 5 reads "integer `5`", a
// float goes through texto_de_real.
std::string Encontrado::describir() const {
  switch (clase) {
    case Clase::nulo:
      return "null";
    case Clase::booleano:
      return booleano ? "boolean `true`" : "boolean `false`";
    case Clase::natural:
      return unir({"integer `", std::to_string(natural), "`"});
    case Clase::negativo:
      return unir({"integer `", std::to_string(negativo), "`"});
    case Clase::real:
      return unir({"floating point `", texto_de_real(real), "`"});
    case Clase::texto:
      // The text as it is, between double quotes: nothing inside is escaped.
      return unir({"string \"", texto, "\""});
    case Clase::arreglo:
      return "sequence";
    case Clase::objeto:
      return "map";
  }
  return "null";
}

// --- LectorTexto -----------------------------------------------------------------------------

LectorTexto::LectorTexto(std::string_view texto, ModoLector modo) : LectorJson(modo), texto_(texto) {}

std::size_t LectorTexto::saltar_blancos() {
  while (pos_ < texto_.size() && es_blanco(texto_[pos_])) ++pos_;
  return pos_;
}

ErrorJson LectorTexto::error_aqui(std::string mensaje) const {
  ErrorJson e{std::move(mensaje)};
  if (modo() == ModoLector::texto) situar_en(e, texto_, pos_);
  return e;
}

ErrorJson LectorTexto::error_delante(std::string mensaje) const {
  ErrorJson e{std::move(mensaje)};
  if (modo() == ModoLector::texto) situar_en(e, texto_, std::min(texto_.size(), pos_ + 1));
  return e;
}

// A position already set is kept, so the innermost reader's location wins over outer ones.
ErrorJson LectorTexto::situar(ErrorJson error) {
  if (modo() == ModoLector::texto && !error.situado()) situar_en(error, texto_, pos_);
  return error;
}

// When the innermost container's closing bracket comes next, it is consumed and the depth drops by
// one, so the error points just past it. This moves the reader.
ErrorJson LectorTexto::situar_al_cerrar(ErrorJson error) {
  if (modo() != ModoLector::texto || error.situado()) return error;
  saltar_blancos();
  if (profundidad_ > 0 && pos_ < texto_.size() &&
      texto_[pos_] == (pila_[static_cast<std::size_t>(profundidad_ - 1)].objeto ? '}' : ']')) {
    ++pos_;
    --profundidad_;
  }
  return situar(std::move(error));
}

// The colon after a key is consumed lazily by the next mirar or siguiente, so clave returns before
// anything past the key is read; `{"a" 1}` fails here with "expected `:`".
ResultadoJson LectorTexto::dos_puntos() {
  if (!dos_puntos_pendientes_) return Nada{};
  dos_puntos_pendientes_ = false;
  saltar_blancos();
  if (pos_ == texto_.size()) return inesperado(error_delante("EOF while parsing an object"));
  if (texto_[pos_] != ':') return inesperado(error_delante("expected `:`"));
  ++pos_;
  return Nada{};
}

// Peeks without consuming anything beyond a pending colon. Every number start is reported as
// natural, so the caller learns only that a number follows; LectorValor::mirar answers the same
// way.
Esperado<Clase, ErrorJson> LectorTexto::mirar() {
  if (auto e = dos_puntos(); !e) return inesperado(std::move(e).error());
  saltar_blancos();
  if (pos_ == texto_.size()) return inesperado(error_delante("EOF while parsing a value"));
  switch (texto_[pos_]) {
    case 'n':
      return Clase::nulo;
    case 't':
    case 'f':
      return Clase::booleano;
    case '"':
      return Clase::texto;
    case '[':
      return Clase::arreglo;
    case '{':
      return Clase::objeto;
    default:
      if (texto_[pos_] == '-' || es_digito(texto_[pos_])) return Clase::natural;
      return inesperado(error_delante("expected value"));
  }
}

// A container is returned without consuming its bracket; the caller must then call entrar, or
// saltar, to go past it.
Esperado<Encontrado, ErrorJson> LectorTexto::siguiente() {
  if (auto e = dos_puntos(); !e) return inesperado(std::move(e).error());
  saltar_blancos();
  if (pos_ == texto_.size()) return inesperado(error_delante("EOF while parsing a value"));
  Encontrado f;
  switch (texto_[pos_]) {
    case 'n':
      ++pos_;
      // Letters are checked one by one, so "nul" at the end of the text gives "EOF while parsing a
      // value" and "nulo" gives "expected ident".
      if (auto e = palabra("ull"); !e) return inesperado(std::move(e).error());
      f.clase = Clase::nulo;
      return f;
    case 't':
      ++pos_;
      if (auto e = palabra("rue"); !e) return inesperado(std::move(e).error());
      f.clase = Clase::booleano;
      f.booleano = true;
      return f;
    case 'f':
      ++pos_;
      if (auto e = palabra("alse"); !e) return inesperado(std::move(e).error());
      f.clase = Clase::booleano;
      return f;
    case '"': {
      ++pos_;
      auto s = cadena();
      if (!s) return inesperado(std::move(s).error());
      f.clase = Clase::texto;
      f.texto = *s;
      return f;
    }
    case '[':
      f.clase = Clase::arreglo;
      return f;
    case '{':
      f.clase = Clase::objeto;
      return f;
    default:
      if (texto_[pos_] == '-' || es_digito(texto_[pos_])) return numero();
      return inesperado(error_delante("expected value"));
  }
}

ResultadoJson LectorTexto::palabra(std::string_view resto) {
  for (const char esperado : resto) {
    if (pos_ == texto_.size()) return inesperado(error_aqui("EOF while parsing a value"));
    if (texto_[pos_++] != esperado) return inesperado(error_aqui("expected ident"));
  }
  return Nada{};
}

Esperado<Encontrado, ErrorJson> LectorTexto::numero() {
  const std::size_t inicio = pos_;
  const std::size_t n = texto_.size();
  const bool negativo = texto_[pos_] == '-';
  if (negativo) ++pos_;
  if (pos_ == n) return inesperado(error_aqui("EOF while parsing a value"));
  const char primera = texto_[pos_++];
  std::uint64_t mantisa = 0;
  bool real = false;  // read as a 64-bit float: a fraction, an exponent or beyond 64 bits
  // A leading zero followed by another digit, as in "01", is rejected, while "0.5" and "0e1" pass.
  if (primera == '0') {
    if (pos_ < n && es_digito(texto_[pos_])) return inesperado(error_delante("invalid number"));
  } else if (es_digito(primera)) {
    mantisa = static_cast<std::uint64_t>(primera - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (pos_ < n && es_digito(texto_[pos_])) {
      const auto cifra = static_cast<std::uint64_t>(texto_[pos_] - '0');
      // 18446744073709551615 is the largest value kept; one digit more flips real on, after which
      // the remaining digits are only scanned and the text is later read as a double.
      if (!real && (mantisa > (kMax - cifra) / 10)) real = true;
      if (!real) mantisa = mantisa * 10 + cifra;
      ++pos_;
    }
  } else {
    return inesperado(error_aqui("invalid number"));
  }
  if (pos_ < n && texto_[pos_] == '.') {
    ++pos_;
    const std::size_t desde = pos_;
    while (pos_ < n && es_digito(texto_[pos_])) ++pos_;
    // "1." at the end of the text reports EOF, while "1.x" reports "invalid number".
    if (pos_ == desde) {
      return inesperado(error_delante(pos_ < n ? "invalid number" : "EOF while parsing a value"));
    }
    real = true;
  }
  if (pos_ < n && (texto_[pos_] == 'e' || texto_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < n && (texto_[pos_] == '+' || texto_[pos_] == '-')) ++pos_;
    if (pos_ == n) return inesperado(error_aqui("EOF while parsing a value"));
    // At least one exponent digit is required: "1e" and "1e+" report EOF, and "1ex" reports
    // "invalid number".
    if (!es_digito(texto_[pos_++])) return inesperado(error_aqui("invalid number"));
    while (pos_ < n && es_digito(texto_[pos_])) ++pos_;
    real = true;
  }

  Encontrado f;
  if (!real) {
    // An integer is read by its value: -0 is the integer 0.
    if (!negativo || mantisa == 0) {
      f.clase = Clase::natural;
      f.natural = mantisa;
      return f;
    }
    constexpr auto kMinimo = std::uint64_t{1} << 63;
    // The negation is done in unsigned arithmetic; for mantisa 2^63 it yields the 64-bit minimum,
    // -9223372036854775808.
    if (mantisa <= kMinimo) {
      f.clase = Clase::negativo;
      f.negativo = static_cast<std::int64_t>(std::uint64_t{0} - mantisa);
      return f;
    }
    // Integers below the 64-bit range are floats.
  }
  // Set only by saltar. The syntax is checked, but no value is computed, so no range error can
  // arise here.
  if (!convertir_numeros_) {
    // Skipped: the syntax was checked, the value is nobody's.
    f.clase = Clase::real;
    return f;
  }
  const std::string_view numero = texto_.substr(inicio, pos_ - inicio);
  double valor = 0;
  const auto r = std::from_chars(numero.data(), numero.data() + numero.size(), valor);
  // Out of range either way, so the decimal exponent is estimated to tell overflow from underflow.
  // "1e400" has one integer digit, so estimado is 1 + 400 and the read fails; "0.0001e-400" gives
  // -3 - 400 and reads as a signed zero.
  if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc{} && std::isinf(valor))) {
    // Too large or too small for a double: estimate the decimal exponent to tell which.
    std::size_t i = negativo ? 1 : 0;
    long estimado = 0;
    bool cifra_vista = false;
    for (; i < numero.size() && es_digito(numero[i]); ++i) {
      if (numero[i] != '0') cifra_vista = true;
      if (cifra_vista) ++estimado;
    }
    if (i < numero.size() && numero[i] == '.') {
      for (++i; i < numero.size() && es_digito(numero[i]); ++i) {
        if (cifra_vista) continue;
        if (numero[i] != '0') {
          cifra_vista = true;
        } else {
          --estimado;
        }
      }
    }
    if (i < numero.size() && (numero[i] == 'e' || numero[i] == 'E')) {
      ++i;
      bool menos = false;
      if (i < numero.size() && (numero[i] == '+' || numero[i] == '-')) menos = numero[i++] == '-';
      long exponente = 0;
      // Clamped so that a very long exponent cannot overflow the long; every byte here is a digit
      // because the syntax was already checked.
      for (; i < numero.size(); ++i) exponente = std::min(exponente * 10 + (numero[i] - '0'), 1000000L);
      estimado += menos ? -exponente : exponente;
    }
    if (estimado > 0) return inesperado(error_aqui("number out of range"));
    valor = negativo ? -0.0 : 0.0;
  } else if (r.ec != std::errc{}) {
    return inesperado(error_aqui("invalid number"));
  }
  f.clase = Clase::real;
  f.real = valor;
  return f;
}

Esperado<std::uint16_t, ErrorJson> LectorTexto::hex4() {
  if (texto_.size() - pos_ < 4) {
    pos_ = texto_.size();
    return inesperado(error_aqui("EOF while parsing a string"));
  }
  std::uint16_t valor = 0;
  bool valido = true;
  for (int i = 0; i < 4; ++i) {
    const char c = texto_[pos_++];
    int cifra;
    if (c >= '0' && c <= '9') {
      cifra = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      cifra = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      cifra = c - 'A' + 10;
    } else {
      valido = false;
      cifra = 0;
    }
    valor = static_cast<std::uint16_t>(valor * 16 + cifra);
  }
  if (!valido) return inesperado(error_aqui("invalid escape"));
  return valor;
}

ResultadoJson LectorTexto::escape() {
  if (pos_ == texto_.size()) return inesperado(error_aqui("EOF while parsing a string"));
  const char c = texto_[pos_++];
  if (const char simple = decodificar_escape(c); simple != 0) {
    memoria_.push_back(simple);
    return Nada{};
  }
  if (c != 'u') return inesperado(error_aqui("invalid escape"));
  auto alto = hex4();
  if (!alto) return inesperado(std::move(alto).error());
  std::int32_t cp = *alto;
  // A low surrogate arriving first is rejected.
  if (cp >= 0xDC00 && cp <= 0xDFFF) return inesperado(error_aqui("lone leading surrogate in hex escape"));
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    for (const char esperado : {'\\', 'u'}) {
      if (pos_ == texto_.size()) return inesperado(error_aqui("EOF while parsing a string"));
      if (texto_[pos_++] != esperado) return inesperado(error_aqui("unexpected end of hex escape"));
    }
    auto bajo = hex4();
    if (!bajo) return inesperado(std::move(bajo).error());
    if (*bajo < 0xDC00 || *bajo > 0xDFFF)
      return inesperado(error_aqui("lone leading surrogate in hex escape"));
    cp = (((cp - 0xD800) << 10) | (*bajo - 0xDC00)) + 0x10000;
  }
  agregar_utf8(memoria_, static_cast<char32_t>(cp));
  return Nada{};
}

// The view points into texto_ or into memoria_; memoria_ is cleared by the next string that has an
// escape, so a caller that keeps one string while reading another must copy it first.
Esperado<std::string_view, ErrorJson> LectorTexto::cadena() {
  // Strings without escapes are answered in place; the others are decoded into memoria_.
  std::size_t tramo = pos_;
  bool copiada = false;
  const std::size_t n = texto_.size();
  for (;;) {
    while (pos_ < n) {
      const auto c = static_cast<unsigned char>(texto_[pos_]);
      // Bytes 0x80 and above pass here; the UTF-8 check runs once on the finished string.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (pos_ == n) return inesperado(error_aqui("EOF while parsing a string"));
    const char c = texto_[pos_];
    if (c == '"') {
      std::string_view s = texto_.substr(tramo, pos_ - tramo);
      if (copiada) {
        memoria_.append(s);
        s = memoria_;
      }
      ++pos_;
      if (primer_byte_invalido(s)) return inesperado(error_aqui("invalid unicode code point"));
      return s;
    }
    if (c != '\\') {
      ++pos_;
      return inesperado(error_aqui("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // The first escape of a string clears memoria_, and each later run and escape appends to it.
    if (!copiada) memoria_.clear();
    copiada = true;
    memoria_.append(texto_.substr(tramo, pos_ - tramo));
    ++pos_;
    if (auto e = escape(); !e) return inesperado(std::move(e).error());
    tramo = pos_;
  }
}

// Precondition: siguiente or mirar just found a container here. At most kProfundidadMaxima - 1
// containers may be open at once.
ResultadoJson LectorTexto::entrar() {
  saltar_blancos();
  assert(pos_ < texto_.size() && (texto_[pos_] == '[' || texto_[pos_] == '{'));
  if (profundidad_ + 1 >= kProfundidadMaxima) return inesperado(error_delante("recursion limit exceeded"));
  pila_[static_cast<std::size_t>(profundidad_++)] = Marco{texto_[pos_] == '{', true};
  ++pos_;
  return Nada{};
}

// At the closing bracket it returns nullopt without consuming it, leaving it for salir; otherwise
// it returns the first byte of the next member. "[1 2]" gives "expected `,` or `]`" and "[1,]"
// gives "trailing comma".
Esperado<std::optional<char>, ErrorJson> LectorTexto::siguiente_en_contenedor(char cierre) {
  const bool objeto = cierre == '}';
  Marco& m = pila_[static_cast<std::size_t>(profundidad_ - 1)];
  saltar_blancos();
  if (pos_ == texto_.size())
    return inesperado(error_delante(objeto ? "EOF while parsing an object" : "EOF while parsing a list"));
  char c = texto_[pos_];
  if (c == cierre) return std::optional<char>{};
  if (c == ',' && !m.primero) {
    ++pos_;
    saltar_blancos();
    if (pos_ == texto_.size()) return inesperado(error_delante("EOF while parsing a value"));
    c = texto_[pos_];
  } else if (m.primero) {
    m.primero = false;
  } else {
    return inesperado(error_delante(objeto ? "expected `,` or `}`" : "expected `,` or `]`"));
  }
  if (c == cierre) return inesperado(error_delante("trailing comma"));
  return std::optional<char>(c);
}

// The key's colon is left pending, so the caller must read or skip the value before the next
// clave.
Esperado<std::optional<std::string_view>, ErrorJson> LectorTexto::clave() {
  auto inicio = siguiente_en_contenedor('}');
  if (!inicio) return inesperado(std::move(inicio).error());
  if (!*inicio) return std::optional<std::string_view>{};
  if (**inicio != '"') return inesperado(error_delante("key must be a string"));
  ++pos_;
  auto s = cadena();
  if (!s) return inesperado(std::move(s).error());
  dos_puntos_pendientes_ = true;
  return std::optional<std::string_view>(*s);
}

// true means an element starts here, and the caller must read or skip it before calling elemento
// again.
Esperado<bool, ErrorJson> LectorTexto::elemento() {
  auto inicio = siguiente_en_contenedor(']');
  if (!inicio) return inesperado(std::move(inicio).error());
  return inicio->has_value();
}

// Precondition: clave or elemento has just reported the end, so the byte at pos_ is the closing
// bracket; it is consumed without being checked.
void LectorTexto::salir() {
  saltar_blancos();
  assert(profundidad_ > 0 && pos_ < texto_.size());
  ++pos_;
  --profundidad_;
}

// Conversion is turned off so that a skipped number out of double range does not fail; afterwards
// it is set back to true.
ResultadoJson LectorTexto::saltar() {
  convertir_numeros_ = false;
  ResultadoJson r = saltar_valor();
  convertir_numeros_ = true;
  return r;
}

// Conversion stays on, so "1e400" inside a skipped member fails with "number out of range".
ResultadoJson LectorTexto::saltar_convirtiendo() { return saltar_valor(); }

// Walks iteratively by depth rather than by recursion: each container is entered, each scalar is
// consumed by siguiente, and the loop ends when salir brings the depth back to where it started.
// The depth limit of entrar still applies.
ResultadoJson LectorTexto::saltar_valor() {
  const int base = profundidad_;
  auto f = siguiente();
  if (!f) return inesperado(std::move(f).error());
  if (!f->es_contenedor()) return Nada{};
  if (auto e = entrar(); !e) return e;
  while (profundidad_ > base) {
    if (pila_[static_cast<std::size_t>(profundidad_ - 1)].objeto) {
      auto k = clave();
      if (!k) return inesperado(std::move(k).error());
      if (!*k) {
        salir();
        continue;
      }
    } else {
      auto hay = elemento();
      if (!hay) return inesperado(std::move(hay).error());
      if (!*hay) {
        salir();
        continue;
      }
    }
    auto g = siguiente();
    if (!g) return inesperado(std::move(g).error());
    if (g->es_contenedor()) {
      if (auto e = entrar(); !e) return e;
    }
  }
  return Nada{};
}

// Only whitespace may follow the top-level value.
ResultadoJson LectorTexto::terminar() {
  saltar_blancos();
  if (pos_ < texto_.size()) return inesperado(error_delante("trailing characters"));
  return Nada{};
}

// --- LectorValor -----------------------------------------------------------------------------

namespace {

Clase clase_de(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::boolean:
      return Clase::booleano;
    case T::number_unsigned:
      return Clase::natural;
    case T::number_integer:
      // nlohmann stores non-negative integers as number_integer too; only negative ones are
      // classed negativo.
      return v.get<std::int64_t>() < 0 ? Clase::negativo : Clase::natural;
    case T::number_float:
      return Clase::real;
    case T::string:
      return Clase::texto;
    case T::array:
      return Clase::arreglo;
    case T::object:
      return Clase::objeto;
    default:
      // null, and anything else the switch does not name, reads as null.
      return Clase::nulo;
  }
}

}  // namespace

// pendiente_ is the value the next siguiente returns; it is nullptr once that value has been taken
// or while a container's members are being walked.
LectorValor::LectorValor(const nlohmann::json& valor) : LectorJson(ModoLector::valor), pendiente_(&valor) {}

Esperado<Clase, ErrorJson> LectorValor::mirar() {
  if (pendiente_ == nullptr) return inesperado(ErrorJson{"expected value"});
  const Clase c = clase_de(*pendiente_);
  return c == Clase::negativo || c == Clase::real ? Clase::natural : c;
}

Esperado<Encontrado, ErrorJson> LectorValor::siguiente() {
  if (pendiente_ == nullptr) return inesperado(ErrorJson{"expected value"});
  const nlohmann::json& v = *pendiente_;
  Encontrado f;
  f.clase = clase_de(v);
  switch (f.clase) {
    case Clase::booleano:
      f.booleano = v.get<bool>();
      break;
    case Clase::natural:
      f.natural =
          v.is_number_unsigned() ? v.get<std::uint64_t>() : static_cast<std::uint64_t>(v.get<std::int64_t>());
      break;
    case Clase::negativo:
      f.negativo = v.get<std::int64_t>();
      break;
    case Clase::real:
      f.real = v.get<double>();
      break;
    case Clase::texto:
      f.texto = v.get_ref<const std::string&>();
      break;
    default:
      break;
  }
  // A scalar is consumed; a container stays pending for entrar.
  if (!f.es_contenedor()) pendiente_ = nullptr;
  return f;
}

ResultadoJson LectorValor::entrar() {
  assert(pendiente_ != nullptr && (pendiente_->is_array() || pendiente_->is_object()));
  // The same bound as for text: whoever walks a value through this reader recurses at most
  // this deep, whatever the value's origin.
  if (pila_.size() + 1 >= static_cast<std::size_t>(LectorTexto::kProfundidadMaxima)) {
    return inesperado(ErrorJson{"recursion limit exceeded"});
  }
  // The frame holds the container and an iterator over its members, which clave and elemento
  // advance one member per call.
  pila_.push_back(Marco{pendiente_, pendiente_->cbegin()});
  pendiente_ = nullptr;
  return Nada{};
}

Esperado<std::optional<std::string_view>, ErrorJson> LectorValor::clave() {
  Marco& m = pila_.back();
  // The key view points into the tree itself, so it stays valid as long as the tree does, unlike
  // LectorTexto's decoding buffer.
  if (m.miembro == m.nodo->cend()) return std::optional<std::string_view>{};
  const std::string& k = m.miembro.key();
  pendiente_ = &m.miembro.value();
  ++m.miembro;
  return std::optional<std::string_view>(k);
}

Esperado<bool, ErrorJson> LectorValor::elemento() {
  Marco& m = pila_.back();
  if (m.miembro == m.nodo->cend()) return false;
  pendiente_ = &*m.miembro;
  ++m.miembro;
  return true;
}

void LectorValor::salir() { pila_.pop_back(); }

// Nothing needs to be parsed, so dropping the pending value skips it.
ResultadoJson LectorValor::saltar() {
  pendiente_ = nullptr;
  return Nada{};
}

// --- Errors ----------------------------------------------------------------------------------

ErrorJson error_tipo(LectorJson& lector, const Encontrado& encontrado, std::string_view esperado) {
  // For example: "invalid type: string \"x\", expected a boolean", placed by the reader when it
  // can.
  return lector.situar(ErrorJson{unir({"invalid type: ", encontrado.describir(), ", expected ", esperado})});
}

ErrorJson error_valor(LectorJson& lector, const Encontrado& encontrado, std::string_view esperado) {
  return lector.situar(ErrorJson{unir({"invalid value: ", encontrado.describir(), ", expected ", esperado})});
}

ErrorJson campo_faltante(std::string_view nombre) {
  return ErrorJson{unir({"missing field `", nombre, "`"})};
}

ErrorJson campo_repetido(std::string_view nombre) {
  return ErrorJson{unir({"duplicate field `", nombre, "`"})};
}

// With two variants: "expected `a` or `b`". With more: "expected one of `uso_app`, `inactividad`,
// `sesion`".
ErrorJson variante_desconocida(std::string_view valor, std::span<const std::string_view> variantes) {
  std::string m = unir({"unknown variant `", valor, "`, "});
  if (variantes.empty()) return ErrorJson{m.append("there are no variants")};
  m += "expected ";
  if (variantes.size() == 1) {
    m.append(unir({"`", variantes[0], "`"}));
  } else if (variantes.size() == 2) {
    m.append(unir({"`", variantes[0], "` or `", variantes[1], "`"}));
  } else {
    m += "one of ";
    for (std::size_t i = 0; i < variantes.size(); ++i) {
      if (i > 0) m += ", ";
      m.append(unir({"`", variantes[i], "`"}));
    }
  }
  return ErrorJson{std::move(m)};
}

ErrorJson longitud_invalida(std::size_t cantidad, std::string_view esperado) {
  return ErrorJson{unir({"invalid length ", std::to_string(cantidad), ", expected ", esperado})};
}

namespace detalle_json {

std::string con_elementos(std::string_view esperado, std::size_t campos) {
  return unir({esperado, " with ", std::to_string(campos), " elements"});
}

// In contenido mode the message names the table's field count and is left unplaced, for the outer
// reader to place, e.g. "invalid length 4, expected 3 elements in sequence". Otherwise it is
// placed here.
ErrorJson demasiados_elementos(LectorJson& lector, std::size_t total, std::size_t campos) {
  if (lector.modo() == ModoLector::contenido) {
    return longitud_invalida(total, unir({std::to_string(campos), " elements in sequence"}));
  }
  return lector.situar(longitud_invalida(total, "fewer elements in array"));
}

// Returns false when the key was already seen. Up to kPocas keys are kept in pocas_ and compared
// one by one; the key after that moves them all into muchas_, which then holds every later key.
bool OtrasClaves::agregar(std::string_view clave) {
  if (muchas_.empty()) {
    for (const auto& otra : pocas_) {
      if (otra == clave) return false;
    }
    if (pocas_.size() < kPocas) {
      pocas_.emplace_back(clave);
      return true;
    }
    muchas_.insert(std::make_move_iterator(pocas_.begin()), std::make_move_iterator(pocas_.end()));
    pocas_.clear();
  }
  return muchas_.emplace(clave).second;
}

}  // namespace detalle_json

// --- Single values ---------------------------------------------------------------------------

Esperado<bool, ErrorJson> leer_booleano(LectorJson& lector) {
  auto f = lector.siguiente();
  if (!f) return inesperado(std::move(f).error());
  if (f->clase != Clase::booleano) return inesperado(error_tipo(lector, *f, "a boolean"));
  return f->booleano;
}

Esperado<std::string, ErrorJson> leer_texto(LectorJson& lector) {
  auto f = lector.siguiente();
  if (!f) return inesperado(std::move(f).error());
  if (f->clase != Clase::texto) return inesperado(error_tipo(lector, *f, "a string"));
  return std::string(f->texto);
}

Esperado<std::int64_t, ErrorJson> leer_i64(LectorJson& lector) {
  auto f = lector.siguiente();
  if (!f) return inesperado(std::move(f).error());
  if (f->clase == Clase::negativo) return f->negativo;
  if (f->clase != Clase::natural) return inesperado(error_tipo(lector, *f, "i64"));
  // 9223372036854775808 is an integer but exceeds i64, so it gives "invalid value"; 1.5 gives
  // "invalid type: floating point `1.5`".
  if (f->natural > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return inesperado(error_valor(lector, *f, "i64"));
  }
  return static_cast<std::int64_t>(f->natural);
}

Esperado<std::uint64_t, ErrorJson> leer_u64(LectorJson& lector) {
  auto f = lector.siguiente();
  if (!f) return inesperado(std::move(f).error());
  // -1 is the right kind but the wrong value, so it reads "invalid value: integer `-1`, expected
  // u64".
  if (f->clase == Clase::negativo) return inesperado(error_valor(lector, *f, "u64"));
  if (f->clase != Clase::natural) return inesperado(error_tipo(lector, *f, "u64"));
  return f->natural;
}

Esperado<std::uint32_t, ErrorJson> leer_u32(LectorJson& lector) {
  auto f = lector.siguiente();
  if (!f) return inesperado(std::move(f).error());
  if (f->clase == Clase::negativo) return inesperado(error_valor(lector, *f, "u32"));
  if (f->clase != Clase::natural) return inesperado(error_tipo(lector, *f, "u32"));
  // 4294967296 is the first value refused.
  if (f->natural > std::numeric_limits<std::uint32_t>::max())
    return inesperado(error_valor(lector, *f, "u32"));
  return static_cast<std::uint32_t>(f->natural);
}

Esperado<float, ErrorJson> leer_f32(LectorJson& lector) {
  auto f = lector.siguiente();
  if (!f) return inesperado(std::move(f).error());
  switch (f->clase) {
    case Clase::natural:
      // Integers go to the nearest float; reals are narrowed by estrechar, so 1e300 becomes
      // infinity instead of failing.
      return static_cast<float>(f->natural);
    case Clase::negativo:
      return static_cast<float>(f->negativo);
    case Clase::real:
      return estrechar(f->real);
    default:
      return inesperado(error_tipo(lector, *f, "f32"));
  }
}

// --- Writing ---------------------------------------------------------------------------------

void escribir_cadena_json(std::string& destino, std::string_view texto) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t n = texto.size();
  destino.push_back('"');
  std::size_t tramo = 0;
  std::size_t i = 0;
  while (i < n) {
    const auto c = static_cast<unsigned char>(texto[i]);
    // Printable ASCII other than '"' and '\\' stays in the current run and is copied in one append
    // when the run ends.
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      // Well-formed multi-byte UTF-8 stays in the run unchanged.
      if (const CaracterUtf8 caracter = leer_utf8(texto, i); caracter.valido) {
        i += caracter.largo;
        continue;
      }
      destino.append(texto.substr(tramo, i - tramo));
      // Each byte that does not start a well-formed UTF-8 sequence becomes one three-byte
      // replacement character, and the scan moves on by one byte.
      destino.append("\xEF\xBF\xBD");
      tramo = ++i;
      continue;
    }
    destino.append(texto.substr(tramo, i - tramo));
    if (const char letra = letra_de_escape(static_cast<char>(c)); letra != 0) {
      destino.push_back('\\');
      destino.push_back(letra);
    } else {
      destino.append("\\u00");
      destino.push_back(kHex[c >> 4]);
      destino.push_back(kHex[c & 0xf]);
    }
    tramo = ++i;
  }
  destino.append(texto.substr(tramo));
  destino.push_back('"');
}

void escribir_f32_json(std::string& destino, float valor) {
  // Non-finite values are written as null, and that null reads back as null, not as a number.
  if (!std::isfinite(valor)) {
    destino.append("null");
    return;
  }
  // For example, 1e12f prints "1000000000000.0", 1e13f prints "1e+13", 1e-6f prints "0.000001" and
  // 1e-7f prints "1e-7".
  formatear_real(destino, valor, 13, -6, true);
}

void EscritorJson::separar() {
  // coma_ is true after a finished value, and false right after an opening bracket or a key, so
  // each item gets exactly one separating comma.
  if (coma_) d_.push_back(',');
}

EscritorJson& EscritorJson::abrir_objeto() {
  separar();
  d_.push_back('{');
  coma_ = false;
  return *this;
}

EscritorJson& EscritorJson::cerrar_objeto() {
  d_.push_back('}');
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::abrir_arreglo() {
  separar();
  d_.push_back('[');
  coma_ = false;
  return *this;
}

EscritorJson& EscritorJson::cerrar_arreglo() {
  d_.push_back(']');
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::clave(std::string_view nombre) {
  separar();
  escribir_cadena_json(d_, nombre);
  d_.push_back(':');
  // The value that follows a key must not get a comma, so coma_ is cleared.
  coma_ = false;
  return *this;
}

EscritorJson& EscritorJson::cadena(std::string_view texto) {
  separar();
  escribir_cadena_json(d_, texto);
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::nulo() {
  separar();
  d_.append("null");
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::booleano(bool valor) {
  separar();
  d_.append(valor ? "true" : "false");
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::entero(std::int64_t valor) {
  separar();
  escribir_entero(d_, valor);
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::natural(std::uint64_t valor) {
  separar();
  escribir_entero(d_, valor);
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::real32(float valor) {
  separar();
  escribir_f32_json(d_, valor);
  coma_ = true;
  return *this;
}

EscritorJson& EscritorJson::cadena_opcional(const std::optional<std::string>& texto) {
  // A missing value is written as null, so the key is always present.
  return texto ? cadena(*texto) : nulo();
}

EscritorJson& EscritorJson::booleano_opcional(const std::optional<bool>& valor) {
  return valor ? booleano(*valor) : nulo();
}

std::string texto_de_valor(const nlohmann::json& valor) {
  // Compact output with no indentation; invalid UTF-8 is replaced instead of making dump throw.
  return valor.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace agente
