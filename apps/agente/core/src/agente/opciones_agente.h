#pragma once
// What only tests set when they create an agent: a hand-driven clock, the HTTPS client's test
// settings, a shorter stop limit and a rename of the damaged queue file that fails. Hosts create the agent
// through `Agente::nuevo`, which always runs with the defaults; these reach it through `AgenteImpl::crear`
// alone.

#include <chrono>
#include <memory>
#include <optional>

#include "agente/reloj.h"
#include "api/ajustes_prueba.h"
#include "cola/cola.h"

namespace agente {

struct OpcionesAgente {
  std::shared_ptr<const Reloj> reloj;  // none: the system's clocks
  std::optional<AjustesPrueba> ajustes_api;
  std::optional<std::chrono::milliseconds> plazo_detener;  // none: PLAZO_DETENER
  Renombrador renombrar_cola;                              // none: the system's rename
};

}  // namespace agente
