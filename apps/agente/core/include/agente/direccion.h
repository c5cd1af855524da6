#pragma once
// Web addresses the core reads with its own URL parser (the URL standard's, for http and https):
// the API's base address, the host's urlApi, checked and normalised once when the agent is
// created (every request URL is this base followed by the request's path); and addresses a host
// hands to the user's browser, which come from the server or from stored settings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/error_api.h"

namespace agente {

// urlApi without the white space around it, parsed as the URL standard (WHATWG) parses it, and
// written back in its normal form (lower-case scheme and host, no default port, "/" as the
// path when none was given) with every trailing "/" removed.
//
// Only https is accepted, and http for the hosts localhost, 127.0.0.1 and [::1] as they read
// after normalisation ("HTTP://LOCALHOST", "http://127.1" and "http://[0::1]" are loopback
// too). Failures are `DireccionNoPermitida`, whose text starts with urlApi as received: followed
// by ": " and the parser's reason when it does not parse, by " (se exige HTTPS)" when its scheme
// or host is not allowed.
//
// Hosts are ASCII: a name written with other characters is refused, and is accepted in its
// "xn--" form.
Esperado<std::string, ErrorApi> direccion_base_api(std::string_view url_api);

// Why an address is not handed to the browser.
enum class RechazoNavegador : std::uint8_t {
  // The text, or its written form, is longer than the bounds below.
  demasiado_larga,
  // Not an absolute URL with a host: no scheme, an empty or malformed host, a bad port.
  no_es_url,
  // Neither https nor http to this PC (localhost, 127.0.0.1, [::1]), as for the API.
  esquema_no_permitido,
  // A user name or password before the host: anything before an "@" in the authority.
  con_credenciales,
  // Something the parser would silently repair, or keep for the reader to repair: a control
  // character (C0, DEL, C1) or a tab or line break inside, a backslash anywhere, other than
  // exactly "//" after the scheme, bytes that are not UTF-8, or a "%" not followed by two
  // hexadecimal digits.
  reparada,
  // The written form still holds a blank, a double quote or a byte outside printable ASCII
  // (a host may hold characters that a command line splits on).
  caracteres_no_seguros,
};

// The longest written form handed to the browser, in characters (it is ASCII): what browsers
// and the shell handle everywhere.
inline constexpr std::size_t LARGO_MAXIMO_URL_NAVEGADOR = 2048;
// Longer texts are refused before they are read, in bytes: room for the longest address written
// in four-byte characters. Blanks around it count too.
inline constexpr std::size_t LARGO_MAXIMO_TEXTO_URL_NAVEGADOR = 4 * LARGO_MAXIMO_URL_NAVEGADOR;

// What a host may hand to the browser for url: the URL standard's written form of url without the
// white space around it, after the checks of RechazoNavegador. Opening exactly this text, never
// the one received, makes what is opened what was checked: blanks, quotes and other characters
// outside printable ASCII in the path, query and fragment come back percent-encoded.
Esperado<std::string, RechazoNavegador> direccion_navegador(std::string_view url);

}  // namespace agente
