#pragma once
// The agent keeps file names as UTF-8 text (the configuration's dirDatos, a capture's file in
// the queue); std::filesystem spells them its own way on each platform.

#include <filesystem>
#include <string>

namespace agente {

inline std::filesystem::path ruta_desde_utf8(const std::string& texto) {
  return std::filesystem::path(std::u8string(texto.begin(), texto.end()));
}

inline std::string utf8_de(const std::filesystem::path& ruta) {
  const std::u8string u8 = ruta.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace agente
