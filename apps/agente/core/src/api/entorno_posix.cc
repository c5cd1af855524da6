#include <cstdlib>

#include "api/entorno.h"

namespace agente {

std::optional<std::string> leer_variable_entorno(std::string_view nombre) {
  const char* valor = std::getenv(std::string(nombre).c_str());
  if (valor == nullptr) return std::nullopt;
  return std::string(valor);
}

}  // namespace agente
