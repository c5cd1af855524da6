#pragma once
// What main reads from Windows before it builds the agent: the arguments, the environment,
// the build number, and the configuration made of them.

#include <optional>
#include <string>
#include <vector>

#include "win/mod/arranque.h"

namespace zelvo {

// The process's arguments after the program's name, split by the usual Windows rules.
std::vector<std::u16string> argumentos_proceso();

// An environment variable that is set (even when empty) and valid Unicode; else none.
std::optional<std::string> variable_entorno(const char* nombre);

// The user's local application-data folder as Windows reports it (FOLDERID_LocalAppData); none
// when Windows gives none or it is not valid Unicode.
std::optional<std::string> carpeta_appdata_local();

// Data directory, API address, computer name and Windows version, from the environment, the
// registry and the built-in values.
DatosConfig datos_config();

}  // namespace zelvo
