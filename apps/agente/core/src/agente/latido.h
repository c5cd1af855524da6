#pragma once
// The heartbeat's body and reply.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "agente/estado_interno.h"
#include "modelo/resultado.h"

namespace agente {

struct Latido {
  EstadoLatido estado = EstadoLatido::activo;
  std::string versionAgente;
  std::int64_t pendientesEnCola = 0;
  Permisos permisos;

  // Compact JSON, members in this order, every member present.
  std::string a_texto() const;
};

struct RespuestaLatido {
  std::optional<std::int64_t> politicaVersion;
  std::optional<bool> avisoAceptado;
  bool operator==(const RespuestaLatido&) const = default;

  // An object or a two-element array; null reads as absent. The error is the reader's text.
  static Esperado<RespuestaLatido, std::string> desde_valor(const nlohmann::json& valor);
};

}  // namespace agente
