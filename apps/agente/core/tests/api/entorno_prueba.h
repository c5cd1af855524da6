// Sets or removes a variable of this process's environment, as the platform does it.
#pragma once

#include <optional>
#include <string>

namespace agente::pruebas {

// nullopt removes the variable. False when the system refuses.
bool fijar_variable_entorno(const std::string& nombre, const std::optional<std::string>& valor);

}  // namespace agente::pruebas
