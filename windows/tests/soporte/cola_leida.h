#pragma once
// The program's queue file read from outside, as the stories need it: what it holds after the
// program ended or was killed, or while it runs (SQLite keeps the reads consistent).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::pruebas {

struct EventoEnCola {
  std::string id;
  nlohmann::json valor;  // its stored JSON
};

struct ColaLeida {
  std::vector<EventoEnCola> eventos;  // oldest first
  std::int64_t capturas = 0;
  std::map<std::string, std::string> kv;
};

// None when the file cannot be opened or read.
std::optional<ColaLeida> leer_cola(const std::filesystem::path& archivo);

// The page (counted from 1) where the table's tree starts; none when it cannot be read.
std::optional<std::int64_t> pagina_raiz(const std::filesystem::path& archivo, const std::string& tabla);

// Writes each value into table kv of the queue file (folder, file and table made when missing),
// unless the key is there already. False when that fails.
bool escribir_kv(const std::filesystem::path& archivo, const std::map<std::string, std::string>& kv);

}  // namespace zelvo::pruebas
