#pragma once
// The agent's two clocks. Wall time (`Instante`, UTC) stamps events and the last heartbeat;
// monotonic time drives the backoff and the heartbeat period, so that a change of the system
// clock neither hurries nor stalls them. Both come through one interface so that tests can move
// time by hand.

#include <chrono>
#include <cstdint>
#include <memory>

#include "modelo/tiempo.h"

namespace agente {

using InstanteMonotono = std::chrono::steady_clock::time_point;

class Reloj {
 public:
  virtual ~Reloj() = default;
  virtual Instante ahora_utc() const = 0;
  virtual InstanteMonotono ahora_monotono() const = 0;
};

// The system's clocks; one shared instance.
std::shared_ptr<const Reloj> reloj_sistema();

// desde + ms milliseconds, or the greatest representable instant when that lies beyond it. A
// configured delay long enough to overflow the clock then simply means "not in this run".
InstanteMonotono sumar_ms(InstanteMonotono desde, std::uint64_t ms);
// The same for whole seconds.
InstanteMonotono sumar_segundos(InstanteMonotono desde, std::uint64_t segundos);

}  // namespace agente
