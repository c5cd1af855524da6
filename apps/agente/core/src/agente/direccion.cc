#include "agente/direccion.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "texto/texto.h"

// The URL standard's basic parser, for the two schemes the API may use and without a base URL.
// curl's URL API departs from the standard in too many places that matter here (backslashes,
// lenient slashes, case and percent-escapes in hosts, default ports, the path's escapes), so
// the parse is done here, step for step, over Unicode code points.

namespace agente {

namespace {

// The parser's reasons, as they follow the address in the error's text.
constexpr std::string_view kSinEsquema = "relative URL without a base";
constexpr std::string_view kHostVacio = "empty host";
constexpr std::string_view kPuertoInvalido = "invalid port number";
constexpr std::string_view kIpv4Invalida = "invalid IPv4 address";
constexpr std::string_view kIpv6Invalida = "invalid IPv6 address";
constexpr std::string_view kCaracterInvalido = "invalid domain character";
constexpr std::string_view kDominioInternacional = "invalid international domain name";
constexpr std::string_view kNoAscii = "international domain names are accepted only in their xn-- form";

template <class T>
using Analisis = Esperado<T, std::string_view>;

// A byte that does not start a well-formed sequence stands for U+FFFD, as everywhere in the core;
// *reemplazos tells whether that happened.
std::u32string a_puntos(std::string_view texto, bool* reemplazos = nullptr) {
  std::u32string r;
  r.reserve(texto.size());
  for (std::size_t i = 0; i < texto.size();) {
    const CaracterUtf8 c = leer_utf8(texto, i);
    if (!c.valido && reemplazos) *reemplazos = true;
    r.push_back(c.cp);
    i += c.largo;
  }
  return r;
}

bool es_alfa(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool es_digito(char32_t c) { return c >= U'0' && c <= U'9'; }
// In http and https a backslash separates like a slash.
bool es_barra(char32_t c) { return c == U'/' || c == U'\\'; }

// --- Percent-encoding ---------------------------------------------------------------------

enum class Conjunto : std::uint8_t { fragmento, consulta, ruta, usuario };

bool se_codifica(char32_t c, Conjunto conjunto) {
  if (c < 0x20 || c > 0x7E) return true;
  std::string_view otros;
  switch (conjunto) {
    case Conjunto::fragmento:
      otros = " \"<>`";
      break;
    case Conjunto::consulta:  // the query set of the special schemes, with "'"
      otros = " \"#<>'";
      break;
    case Conjunto::ruta:
      otros = " \"#<>?^`{}";
      break;
    case Conjunto::usuario:
      otros = " \"#<>?^`{}/:;=@[\\]|";
      break;
  }
  return otros.find(static_cast<char>(c)) != std::string_view::npos;
}

void agregar_codificado(std::string& destino, char32_t c, Conjunto conjunto) {
  if (!se_codifica(c, conjunto)) {
    destino.push_back(static_cast<char>(c));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string bytes;
  agregar_utf8(bytes, c);
  for (const unsigned char b : bytes) {
    destino.push_back('%');
    destino.push_back(kHex[b >> 4]);
    destino.push_back(kHex[b & 0xF]);
  }
}

std::string codificar(std::u32string_view texto, Conjunto conjunto) {
  std::string r;
  r.reserve(texto.size());
  for (const char32_t c : texto) agregar_codificado(r, c, conjunto);
  return r;
}

int valor_hex(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%" and two hexadecimal digits become that byte; any other "%" stays as it is.
std::string decodificar_porcentajes(std::string_view bytes) {
  std::string r;
  r.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '%' && i + 2 < bytes.size() && valor_hex(bytes[i + 1]) >= 0 &&
        valor_hex(bytes[i + 2]) >= 0) {
      r.push_back(static_cast<char>(valor_hex(bytes[i + 1]) * 16 + valor_hex(bytes[i + 2])));
      i += 2;
    } else {
      r.push_back(bytes[i]);
    }
  }
  return r;
}

// --- Hosts --------------------------------------------------------------------------------

// A number of an IPv4 address: decimal, octal after a leading "0", hexadecimal after "0x".
// Values past 32 bits are kept at a cap that every range check refuses.
std::optional<std::uint64_t> numero_ipv4(std::string_view s) {
  if (s.empty()) return std::nullopt;
  unsigned base = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    base = 8;
    s.remove_prefix(1);
  }
  constexpr std::uint64_t kTope = std::uint64_t{1} << 40;
  std::uint64_t v = 0;
  for (const char c : s) {
    const int d = valor_hex(static_cast<unsigned char>(c));
    if (d < 0 || static_cast<unsigned>(d) >= base) return std::nullopt;
    v = v >= kTope ? kTope : v * base + static_cast<unsigned>(d);
  }
  return v;
}

std::vector<std::string_view> partir(std::string_view s, char separador) {
  std::vector<std::string_view> partes;
  for (;;) {
    const auto p = s.find(separador);
    partes.push_back(s.substr(0, p));
    if (p == std::string_view::npos) return partes;
    s.remove_prefix(p + 1);
  }
}

// A name whose last label (one final "." aside) is a number is meant as an IPv4 address and
// must be a valid one: "127.1" and "0x7f.1" are 127.0.0.1, "1.2.3.4.5" is an error.
bool termina_en_numero(std::string_view dominio) {
  if (!dominio.empty() && dominio.back() == '.') dominio.remove_suffix(1);
  const auto ultima = dominio.substr(dominio.rfind('.') + 1);
  if (!ultima.empty() && ultima.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return numero_ipv4(ultima).has_value();
}

Analisis<std::string> analizar_ipv4(std::string_view dominio) {
  auto partes = partir(dominio, '.');
  if (partes.back().empty() && partes.size() > 1) partes.pop_back();
  if (partes.size() > 4) return inesperado(kIpv4Invalida);
  std::vector<std::uint64_t> numeros;
  for (const auto parte : partes) {
    const auto n = numero_ipv4(parte);
    if (!n) return inesperado(kIpv4Invalida);
    numeros.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numeros.size(); ++i) {
    if (numeros[i] > 255) return inesperado(kIpv4Invalida);
  }
  // The last number fills the bytes that the others left.
  if (numeros.back() >= (std::uint64_t{1} << (8 * (5 - numeros.size())))) return inesperado(kIpv4Invalida);
  std::uint64_t ip = numeros.back();
  for (std::size_t i = 0; i + 1 < numeros.size(); ++i) ip += numeros[i] << (8 * (3 - i));
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
         std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

// Between the brackets: eight 16-bit pieces, "::" for a run of zeros, an IPv4 address in the
// last two.
Analisis<std::string> analizar_ipv6(std::u32string_view e) {
  std::array<std::uint16_t, 8> dir{};
  std::size_t pieza = 0;
  std::optional<std::size_t> comprimir;
  std::size_t p = 0;
  auto c = [&](std::size_t i = 0) -> char32_t { return p + i < e.size() ? e[p + i] : U'\0'; };
  auto fin = [&] { return p >= e.size(); };
  if (c() == U':') {
    if (c(1) != U':') return inesperado(kIpv6Invalida);
    p += 2;
    comprimir = ++pieza;
  }
  while (!fin()) {
    if (pieza == 8) return inesperado(kIpv6Invalida);
    if (c() == U':') {
      if (comprimir) return inesperado(kIpv6Invalida);
      ++p;
      comprimir = ++pieza;
      continue;
    }
    unsigned valor = 0;
    std::size_t largo = 0;
    while (largo < 4 && c() < 0x80 && valor_hex(static_cast<unsigned char>(c())) >= 0) {
      valor = valor * 16 + static_cast<unsigned>(valor_hex(static_cast<unsigned char>(c())));
      ++p;
      ++largo;
    }
    if (c() == U'.') {
      if (largo == 0) return inesperado(kIpv6Invalida);
      p -= largo;
      if (pieza > 6) return inesperado(kIpv6Invalida);
      int vistos = 0;
      while (!fin()) {
        std::optional<unsigned> octeto;
        if (vistos > 0) {
          if (c() != U'.' || vistos >= 4) return inesperado(kIpv6Invalida);
          ++p;
        }
        if (!es_digito(c())) return inesperado(kIpv6Invalida);
        while (es_digito(c())) {
          const unsigned d = static_cast<unsigned>(c() - U'0');
          if (!octeto) {
            octeto = d;
          } else if (*octeto == 0) {
            return inesperado(kIpv6Invalida);  // no leading zeros
          } else {
            octeto = *octeto * 10 + d;
          }
          if (*octeto > 255) return inesperado(kIpv6Invalida);
          ++p;
        }
        dir[pieza] = static_cast<std::uint16_t>(dir[pieza] * 0x100 + *octeto);
        ++vistos;
        if (vistos == 2 || vistos == 4) ++pieza;
      }
      if (vistos != 4) return inesperado(kIpv6Invalida);
      break;
    }
    if (c() == U':') {
      ++p;
      if (fin()) return inesperado(kIpv6Invalida);
    } else if (!fin()) {
      return inesperado(kIpv6Invalida);
    }
    dir[pieza++] = static_cast<std::uint16_t>(valor);
  }
  if (comprimir) {
    std::size_t cambios = pieza - *comprimir;
    pieza = 7;
    while (pieza != 0 && cambios > 0) {
      std::swap(dir[pieza], dir[*comprimir + cambios - 1]);
      --pieza;
      --cambios;
    }
  } else if (pieza != 8) {
    return inesperado(kIpv6Invalida);
  }

  // Written back: lower-case hexadecimal without leading zeros, the first longest run of two
  // or more zero pieces as "::".
  std::optional<std::size_t> corte;
  std::size_t mas_larga = 1;
  for (std::size_t i = 0; i < 8;) {
    if (dir[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && dir[j] == 0) ++j;
    if (j - i > mas_larga) {
      mas_larga = j - i;
      corte = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s = "[";
  bool saltando_ceros = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (saltando_ceros && dir[i] == 0) continue;
    saltando_ceros = false;
    if (corte == i) {
      s += i == 0 ? "::" : ":";
      saltando_ceros = true;
      continue;
    }
    bool cifra = false;
    for (int desplazamiento = 12; desplazamiento >= 0; desplazamiento -= 4) {
      const unsigned d = (dir[i] >> desplazamiento) & 0xF;
      if (d != 0 || cifra || desplazamiento == 0) {
        s.push_back(kHex[d]);
        cifra = true;
      }
    }
    if (i != 7) s.push_back(':');
  }
  s.push_back(']');
  return s;
}

// Punycode (RFC 3492) decoding, only to tell whether an "xn--" label is well formed: it must
// decode, and to something that is not plain ASCII.
bool punycode_valido(std::string_view s) {
  constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSesgo = 38, kAmortiguar = 700;
  constexpr std::uint32_t kMax = 0xFFFFFFFF;
  auto adaptar = [&](std::uint32_t delta, std::uint32_t puntos, bool primera) {
    delta = primera ? delta / kAmortiguar : delta / 2;
    delta += delta / puntos;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSesgo);
  };

  std::size_t pos = 0;
  std::uint32_t largo = 0;  // code points decoded so far; their values do not matter here
  if (const auto guion = s.rfind('-'); guion != std::string_view::npos && guion > 0) {
    largo = static_cast<std::uint32_t>(guion);
    pos = guion + 1;
  }
  std::uint32_t n = 128, i = 0, sesgo = 72;
  bool alguno = false;
  while (pos < s.size()) {
    const std::uint32_t anterior = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (pos >= s.size()) return false;
      const char c = s[pos++];
      std::uint32_t d = 0;
      if (c >= 'a' && c <= 'z') {
        d = static_cast<std::uint32_t>(c - 'a');
      } else if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0') + 26;
      } else {
        return false;
      }
      if (d > (kMax - i) / w) return false;
      i += d * w;
      const std::uint32_t t = k <= sesgo ? kTmin : (k >= sesgo + kTmax ? kTmax : k - sesgo);
      if (d < t) break;
      if (w > kMax / (kBase - t)) return false;
      w *= kBase - t;
    }
    ++largo;
    sesgo = adaptar(i - anterior, largo, anterior == 0);
    if (i / largo > kMax - n) return false;
    n += i / largo;
    i %= largo;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    ++i;
    alguno = true;
  }
  return alguno;
}

bool prohibido_en_dominio(unsigned char c) {
  return c <= 0x20 || c == 0x7F ||
         std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

Analisis<std::string> analizar_host(std::u32string_view host) {
  if (host.front() == U'[') {
    if (host.size() < 2 || host.back() != U']') return inesperado(kIpv6Invalida);
    return analizar_ipv6(host.substr(1, host.size() - 2));
  }
  std::string bytes;
  for (const char32_t c : host) agregar_utf8(bytes, c);
  std::string dominio = decodificar_porcentajes(bytes);
  // Mapping a name written in other scripts to its "xn--" form takes the full Unicode IDNA
  // tables; such names are refused rather than half mapped.
  for (const unsigned char b : dominio) {
    if (b >= 0x80) return inesperado(kNoAscii);
  }
  for (char& b : dominio) b = minuscula_ascii(b);
  for (const auto etiqueta : partir(dominio, '.')) {
    if (etiqueta.substr(0, 4) == "xn--" && !punycode_valido(etiqueta.substr(4))) {
      return inesperado(kDominioInternacional);
    }
  }
  for (const unsigned char b : dominio) {
    if (prohibido_en_dominio(b)) return inesperado(kCaracterInvalido);
  }
  if (termina_en_numero(dominio)) return analizar_ipv4(dominio);
  return dominio;
}

// --- The URL ------------------------------------------------------------------------------

struct Url {
  std::string esquema;
  std::string usuario;
  std::string clave;
  std::string host;
  std::optional<std::uint16_t> puerto;
  std::vector<std::string> ruta;
  std::optional<std::string> consulta;
  std::optional<std::string> fragmento;

  std::string serializar() const {
    std::string s = esquema;
    s.append("://");
    if (!usuario.empty() || !clave.empty()) {
      s.append(usuario);
      if (!clave.empty()) s.append(":").append(clave);
      s.append("@");
    }
    s.append(host);
    if (puerto) s.append(":").append(std::to_string(*puerto));
    for (const auto& segmento : ruta) s.append("/").append(segmento);
    if (consulta) s.append("?").append(*consulta);
    if (fragmento) s.append("#").append(*fragmento);
    return s;
  }
};

bool es_punto(std::u32string_view s) { return s == U"." || iguales_sin_caso_ascii(s, "%2e"); }

bool es_punto_doble(std::u32string_view s) {
  return s == U".." || iguales_sin_caso_ascii(s, ".%2e") || iguales_sin_caso_ascii(s, "%2e.") ||
         iguales_sin_caso_ascii(s, "%2e%2e");
}

Analisis<std::optional<std::uint16_t>> analizar_puerto(std::u32string_view texto, std::uint16_t por_defecto) {
  if (texto.empty()) return std::optional<std::uint16_t>{};
  std::uint32_t v = 0;
  for (const char32_t c : texto) {
    if (!es_digito(c)) return inesperado(kPuertoInvalido);
    v = v * 10 + static_cast<std::uint32_t>(c - U'0');
    if (v > 65535) return inesperado(kPuertoInvalido);
  }
  if (v == por_defecto) return std::optional<std::uint16_t>{};
  return std::optional<std::uint16_t>(static_cast<std::uint16_t>(v));
}

// What follows "http:" or "https:".
Analisis<Url> analizar_especial(std::string esquema, std::u32string_view resto) {
  Url url;
  url.esquema = std::move(esquema);
  const std::uint16_t por_defecto = url.esquema == "https" ? 443 : 80;

  // Any number of slashes may lead to the authority, none included ("https:host").
  std::size_t i = 0;
  while (i < resto.size() && es_barra(resto[i])) ++i;
  std::size_t fin = i;
  while (fin < resto.size() && !es_barra(resto[fin]) && resto[fin] != U'?' && resto[fin] != U'#') ++fin;
  const auto autoridad = resto.substr(i, fin - i);

  // Credentials end at the last "@"; the first ":" separates the password.
  auto host_puerto = autoridad;
  if (const auto arroba = autoridad.rfind(U'@'); arroba != std::u32string_view::npos) {
    const auto credenciales = autoridad.substr(0, arroba);
    host_puerto = autoridad.substr(arroba + 1);
    if (host_puerto.empty()) return inesperado(kHostVacio);
    const auto dos_puntos = credenciales.find(U':');
    url.usuario = codificar(credenciales.substr(0, dos_puntos), Conjunto::usuario);
    if (dos_puntos != std::u32string_view::npos) {
      url.clave = codificar(credenciales.substr(dos_puntos + 1), Conjunto::usuario);
    }
  }

  // The host ends at the first ":" outside brackets.
  std::size_t j = 0;
  for (bool en_corchetes = false; j < host_puerto.size(); ++j) {
    const char32_t c = host_puerto[j];
    if (c == U'[') en_corchetes = true;
    if (c == U']') en_corchetes = false;
    if (c == U':' && !en_corchetes) break;
  }
  if (j == 0) return inesperado(kHostVacio);
  auto host = analizar_host(host_puerto.substr(0, j));
  if (!host) return inesperado(host.error());
  url.host = std::move(host).value();
  if (j < host_puerto.size()) {
    auto puerto = analizar_puerto(host_puerto.substr(j + 1), por_defecto);
    if (!puerto) return inesperado(puerto.error());
    url.puerto = *puerto;
  }

  // Path: "." segments drop, ".." segments remove the one before; a last one of either kind
  // leaves the path ending in "/".
  const auto fin_ruta = std::min(resto.find_first_of(U"?#", fin), resto.size());
  auto ruta = resto.substr(fin, fin_ruta - fin);
  if (!ruta.empty() && es_barra(ruta.front())) ruta.remove_prefix(1);
  for (;;) {
    std::size_t corte = 0;
    while (corte < ruta.size() && !es_barra(ruta[corte])) ++corte;
    const bool ultimo = corte == ruta.size();
    const auto segmento = ruta.substr(0, corte);
    if (es_punto_doble(segmento)) {
      if (!url.ruta.empty()) url.ruta.pop_back();
      if (ultimo) url.ruta.emplace_back();
    } else if (es_punto(segmento)) {
      if (ultimo) url.ruta.emplace_back();
    } else {
      url.ruta.push_back(codificar(segmento, Conjunto::ruta));
    }
    if (ultimo) break;
    ruta.remove_prefix(corte + 1);
  }

  auto cola = resto.substr(fin_ruta);
  if (!cola.empty() && cola.front() == U'?') {
    const auto almohadilla = std::min(cola.find(U'#'), cola.size());
    url.consulta = codificar(cola.substr(1, almohadilla - 1), Conjunto::consulta);
    cola.remove_prefix(almohadilla);
  }
  if (!cola.empty()) url.fragmento = codificar(cola.substr(1), Conjunto::fragmento);
  return url;
}

ErrorApi no_permitida(std::string_view url_api, std::string_view sufijo) {
  std::string texto(url_api);
  texto += sufijo;
  return ErrorApi::DireccionNoPermitida{std::move(texto)};
}

// Without a base URL, only a text that starts with a scheme and ":" is a URL: the position of
// that ":", or none.
std::optional<std::size_t> fin_de_esquema(std::u32string_view entrada) {
  std::size_t dos_puntos = 0;
  while (dos_puntos < entrada.size() &&
         (es_alfa(entrada[dos_puntos]) ||
          (dos_puntos > 0 && (es_digito(entrada[dos_puntos]) || entrada[dos_puntos] == U'+' ||
                              entrada[dos_puntos] == U'-' || entrada[dos_puntos] == U'.')))) {
    ++dos_puntos;
  }
  if (dos_puntos == 0 || dos_puntos == entrada.size() || entrada[dos_puntos] != U':') return std::nullopt;
  return dos_puntos;
}

std::string esquema_en_minusculas(std::u32string_view entrada, std::size_t dos_puntos) {
  std::string esquema;
  for (std::size_t i = 0; i < dos_puntos; ++i)
    esquema.push_back(static_cast<char>(minuscula_ascii(entrada[i])));
  return esquema;
}

// Plain http only reaches this PC.
bool esquema_y_host_permitidos(const Url& url) {
  return url.esquema == "https" || url.host == "localhost" || url.host == "127.0.0.1" || url.host == "[::1]";
}

bool es_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool es_hex(char32_t c) { return c < 0x80 && valor_hex(static_cast<unsigned char>(c)) >= 0; }

// Whether every "%" is followed by two hexadecimal digits.
bool escapes_completos(std::u32string_view texto) {
  for (std::size_t i = 0; i < texto.size(); ++i) {
    if (texto[i] != U'%') continue;
    if (i + 2 >= texto.size() || !es_hex(texto[i + 1]) || !es_hex(texto[i + 2])) return false;
    i += 2;
  }
  return true;
}

}  // namespace

Esperado<std::string, ErrorApi> direccion_base_api(std::string_view url_api) {
  // The parser itself also drops C0 controls and spaces around the input, and tabs and line
  // breaks anywhere in it.
  const auto puntos = a_puntos(recortar_espacios(url_api));
  std::size_t a = 0;
  std::size_t b = puntos.size();
  while (a < b && puntos[a] <= 0x20) ++a;
  while (b > a && puntos[b - 1] <= 0x20) --b;
  std::u32string entrada;
  entrada.reserve(b - a);
  for (std::size_t i = a; i < b; ++i) {
    if (puntos[i] != U'\t' && puntos[i] != U'\n' && puntos[i] != U'\r') entrada.push_back(puntos[i]);
  }

  const auto dos_puntos = fin_de_esquema(entrada);
  if (!dos_puntos) return inesperado(no_permitida(url_api, std::string(": ").append(kSinEsquema)));
  std::string esquema = esquema_en_minusculas(entrada, *dos_puntos);
  // No other scheme is allowed, however well its URL is formed.
  if (esquema != "https" && esquema != "http") return inesperado(no_permitida(url_api, " (se exige HTTPS)"));

  auto url = analizar_especial(std::move(esquema), std::u32string_view(entrada).substr(*dos_puntos + 1));
  if (!url) return inesperado(no_permitida(url_api, std::string(": ").append(url.error())));
  if (!esquema_y_host_permitidos(*url)) return inesperado(no_permitida(url_api, " (se exige HTTPS)"));
  std::string base = url->serializar();
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Esperado<std::string, RechazoNavegador> direccion_navegador(std::string_view url) {
  using R = RechazoNavegador;
  // A server's absurd text costs nothing: it is not even decoded.
  if (url.size() > LARGO_MAXIMO_TEXTO_URL_NAVEGADOR) return inesperado(R::demasiado_larga);

  // Unlike the API's address, nothing inside is dropped or mended here: a text that needs it did
  // not come from an honest portal, and the browser must get what was checked.
  bool reemplazos = false;
  const std::u32string entrada = a_puntos(recortar_espacios(url), &reemplazos);
  if (reemplazos) return inesperado(R::reparada);
  for (const char32_t c : entrada) {
    if (es_control(c) || c == U'\\') return inesperado(R::reparada);
  }
  // A "%" that starts no escape is kept by the parser, and each reader then mends it its own way
  // (the shell, for one, may take the whole text for something else).
  if (!escapes_completos(entrada)) return inesperado(R::reparada);

  const auto dos_puntos = fin_de_esquema(entrada);
  if (!dos_puntos) return inesperado(R::no_es_url);
  std::string esquema = esquema_en_minusculas(entrada, *dos_puntos);
  if (esquema != "https" && esquema != "http") return inesperado(R::esquema_no_permitido);

  const std::u32string_view resto = std::u32string_view(entrada).substr(*dos_puntos + 1);
  auto leida = analizar_especial(std::move(esquema), resto);
  if (!leida) return inesperado(R::no_es_url);
  // Exactly two slashes lead to the host: "https:host", "https:/host" and "https:///host" all
  // read as https://host/.
  if (!resto.starts_with(U"//") || (resto.size() > 2 && resto[2] == U'/')) return inesperado(R::reparada);
  const auto fin_autoridad = std::min(resto.find_first_of(U"/?#", 2), resto.size());
  if (resto.substr(2, fin_autoridad - 2).find(U'@') != std::u32string_view::npos) {
    return inesperado(R::con_credenciales);
  }
  if (!esquema_y_host_permitidos(*leida)) return inesperado(R::esquema_no_permitido);

  std::string escrita = leida->serializar();
  if (escrita.size() > LARGO_MAXIMO_URL_NAVEGADOR) return inesperado(R::demasiado_larga);
  // The path, query and fragment come back percent-encoded, but a host may keep characters such
  // as a double quote, which would end the argument on the browser's command line.
  for (const unsigned char b : escrita) {
    if (b <= 0x20 || b >= 0x7F || b == '"') return inesperado(R::caracteres_no_seguros);
  }
  return escrita;
}

}  // namespace agente
