#pragma once
// The database path as SQLite takes it: UTF-8 bytes. Each platform converts in its own file.

#include <filesystem>
#include <optional>
#include <string>

namespace agente::cola_detalle {

// None when the path has no UTF-8 form (on Windows, a name with an unpaired surrogate).
std::optional<std::string> ruta_utf8(const std::filesystem::path& ruta);

}  // namespace agente::cola_detalle
