#pragma once
// What only tests set when they create an agent: a hand-driven clock, the HTTPS client's test
// settings and a shorter stop limit. Hosts create the agent through `Agente::nuevo`, which
// always runs with the defaults; these reach it through `AgenteImpl::crear` alone.

#include <chrono>
#include <memory>
#include <optional>

#include "agente/reloj.h"
#include "api/ajustes_prueba.h"

namespace agente {

struct OpcionesAgente {
  std::shared_ptr<const Reloj> reloj;  // none: the system's clocks
  std::optional<AjustesPrueba> ajustes_api;
  std::optional<std::chrono::milliseconds> plazo_detener;  // none: PLAZO_DETENER
};

}  // namespace agente
