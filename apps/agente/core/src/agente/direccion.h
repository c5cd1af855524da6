#pragma once
// The API's base address: the host's urlApi, checked and normalised once when the agent is
// created. Every request URL is this base followed by the request's path.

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

}  // namespace agente
