#include <stdlib.h>

#include "entorno_prueba.h"

namespace agente::pruebas {

bool fijar_variable_entorno(const std::string& nombre, const std::optional<std::string>& valor) {
  if (!valor) return ::unsetenv(nombre.c_str()) == 0;
  return ::setenv(nombre.c_str(), valor->c_str(), 1) == 0;
}

}  // namespace agente::pruebas
