#pragma once
// The secure store that keeps the agent token, supplied by the host (the Windows Credential
// Manager, or the callbacks of a C host). Failures are the store's own texts; the agent wraps
// them as `ErrorApi::Almacenamiento` where it reports them.
//
// The agent calls it from the creating thread, the sync thread and the unlink worker, so an
// implementation must accept calls from any thread. `guardar` runs while the agent holds its
// state lock: no implementation may call back into the agent.

#include <optional>
#include <string>

#include "modelo/resultado.h"

namespace agente {

class AlmacenSeguro {
 public:
  virtual ~AlmacenSeguro() = default;

  // The stored token; none when there is none (which is no failure).
  virtual Esperado<std::optional<std::string>, std::string> leer() = 0;
  virtual Esperado<Nada, std::string> guardar(const std::string& token) = 0;
  // Removing a token that is not there is no failure.
  virtual Esperado<Nada, std::string> borrar() = 0;
};

}  // namespace agente
