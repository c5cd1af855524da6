// Windows names are UTF-16; SQLite's Windows layer takes UTF-8 and converts back.
#include <exception>

#include "cola/ruta.h"

namespace agente::cola_detalle {

std::optional<std::string> ruta_utf8(const std::filesystem::path& ruta) {
  try {
    const std::u8string u8 = ruta.u8string();
    return std::string(u8.begin(), u8.end());
  } catch (const std::exception&) {
    // An unpaired surrogate has no UTF-8 form.
    return std::nullopt;
  }
}

}  // namespace agente::cola_detalle
