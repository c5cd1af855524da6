#pragma once
// An agent on clocks moved by hand, for the tests of a host. A host sees only the public face,
// where an agent always runs on the system's clocks; this reaches the agent's test-only clock
// from behind it, so that the host's tests still build against the public headers alone.

#include <chrono>
#include <memory>

#include "agente/agente.h"

namespace agente::pruebas {

// Both faces of the agent's clock, wall time and monotonic, start at the system's now and move
// only when told. Copies share one clock; it may be read and moved from any thread.
class RelojAMano {
 public:
  RelojAMano();

  // Moves both faces forward by d.
  void avanzar(std::chrono::nanoseconds d) const;

  // `Agente::nuevo` on this clock in place of the system's.
  Resultado<std::shared_ptr<Agente>> crear_agente(Config config,
                                                  std::unique_ptr<AlmacenSeguro> almacen) const;

 private:
  class Movido;
  std::shared_ptr<Movido> reloj_;
};

}  // namespace agente::pruebas
