#pragma once
// The process environment as the HTTPS client reads it. Windows looks names up without regard
// to case and keeps values in UTF-16; the other systems match names exactly.

#include <optional>
#include <string>
#include <string_view>

namespace agente {

// The variable's value in UTF-8, the empty text for a variable that is set but empty, or
// nothing when it is not set.
std::optional<std::string> leer_variable_entorno(std::string_view nombre);

}  // namespace agente
