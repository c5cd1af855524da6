#pragma once
// The host's configuration, handed over once when the agent is created and kept unchanged.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "modelo/resultado.h"

namespace agente {

struct Config {
  std::string urlApi;
  std::string dirDatos;
  std::string nombreEquipo;
  std::string versionAgente;
  std::string versionSo;
  std::string plataforma = "macos";
  bool dominiosSoportados = true;
  std::uint64_t intervaloLatidoSeg = 60;
  std::uint64_t tickMs = 500;
  std::uint64_t esperaBaseMs = 2000;
  std::uint64_t esperaMaxMs = 300000;
  bool operator==(const Config&) const = default;

  // An object (the first five keys required, the others defaulted when missing, never when
  // null) or an array of five to eleven values in the order above.
  static Esperado<Config, std::string> desde_valor(const nlohmann::json& valor);
  // The same from JSON text: a repeated key fails, and errors end in " at line L column C".
  static Esperado<Config, std::string> desde_texto(std::string_view texto);
};

}  // namespace agente
