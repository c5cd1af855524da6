#pragma once
// Which proxy a request uses, from the proxy environment variables alone: the system's proxy
// settings are never read. Each variable is looked up in lower case first, then in upper case,
// and a variable that is set but empty counts as not set.
//
//   https URLs: https_proxy, HTTPS_PROXY, then all_proxy, ALL_PROXY
//   http URLs:  http_proxy, HTTP_PROXY, then all_proxy, ALL_PROXY
//   bypass:     no_proxy, NO_PROXY (curl's syntax: host names, domains, addresses, "*")
//
// While REQUEST_METHOD is set (even to nothing) the program may be running as a CGI script,
// whose HTTP_PROXY a client can plant through a "Proxy:" request header: the plain-HTTP
// variables are then ignored in both cases.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace agente {

using LectorEntorno = std::function<std::optional<std::string>(std::string_view)>;

struct ProxyElegido {
  std::string proxy;      // empty: connect directly
  std::string sin_proxy;  // the bypass list; empty when none is set
  bool operator==(const ProxyElegido&) const = default;
};

// esquema is the URL's scheme in lower case ("http" or "https").
ProxyElegido elegir_proxy(std::string_view esquema, const LectorEntorno& leer);

}  // namespace agente
