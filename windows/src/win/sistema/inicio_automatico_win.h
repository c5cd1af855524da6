#pragma once
// Start at logon: the current user's Run value that names this executable.

#include <string>

namespace zelvo {

// The running executable's full path, without surrounding quotes; empty when unknown.
std::string ruta_ejecutable();

// True when the Run value names this executable (quotes, white space and ASCII case aside).
bool inicio_automatico_activo();

}  // namespace zelvo
