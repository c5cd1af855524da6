#include "api/proxy_entorno.h"

#include <initializer_list>

namespace agente {

namespace {

std::string primera_con_valor(const LectorEntorno& leer, std::initializer_list<std::string_view> nombres) {
  for (const std::string_view nombre : nombres) {
    std::optional<std::string> valor = leer(nombre);
    if (valor && !valor->empty()) return std::move(*valor);
  }
  return {};
}

}  // namespace

ProxyElegido elegir_proxy(std::string_view esquema, const LectorEntorno& leer) {
  ProxyElegido elegido;
  if (esquema == "https") {
    elegido.proxy = primera_con_valor(leer, {"https_proxy", "HTTPS_PROXY"});
  } else if (esquema == "http" && !leer("REQUEST_METHOD").has_value()) {
    elegido.proxy = primera_con_valor(leer, {"http_proxy", "HTTP_PROXY"});
  }
  if (elegido.proxy.empty()) elegido.proxy = primera_con_valor(leer, {"all_proxy", "ALL_PROXY"});
  elegido.sin_proxy = primera_con_valor(leer, {"no_proxy", "NO_PROXY"});
  return elegido;
}

}  // namespace agente
