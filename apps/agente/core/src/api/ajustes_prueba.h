#pragma once
// Settings of the HTTPS client that only tests change, through the second
// `ClienteApi::nuevo`. The program itself always runs with the defaults.

#include <chrono>
#include <optional>
#include <string>

#include "api/proxy_entorno.h"

namespace agente {

struct AjustesPrueba {
  // How long a request waits for the reply's status and headers, and then for its body.
  std::chrono::milliseconds espera_cabeceras{30000};
  std::chrono::milliseconds espera_cuerpo{30000};
  // Trusted roots (PEM) in place of the built-in set, e.g. a throwaway test CA.
  std::optional<std::string> raices_pem;
  // Where the proxy variables are read; the process environment when empty.
  LectorEntorno entorno;
};

}  // namespace agente
