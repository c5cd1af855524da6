// POSIX file names are bytes: SQLite hands them to open() as they are.
#include "cola/ruta.h"

namespace agente::cola_detalle {

std::optional<std::string> ruta_utf8(const std::filesystem::path& ruta) { return ruta.native(); }

}  // namespace agente::cola_detalle
