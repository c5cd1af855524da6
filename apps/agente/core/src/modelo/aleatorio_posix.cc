/*
 * Calls getrandom() until the whole span is filled, since one call may return fewer bytes; EINTR
 * retries, and any other error returns false.
 */
#include <sys/random.h>

#include <cerrno>

#include "modelo/aleatorio.h"

namespace agente {

bool llenar_aleatorio_sistema(std::span<std::byte> destino) {
  std::size_t hecho = 0;
  while (hecho < destino.size()) {
    const ssize_t n = getrandom(destino.data() + hecho, destino.size() - hecho, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    hecho += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace agente
