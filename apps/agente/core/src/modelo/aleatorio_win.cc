/*
 * Fills the span from BCryptGenRandom's system-preferred generator in chunks of at most 2^30
 * bytes, so each length fits the call's ULONG; a negative NTSTATUS returns false at once, with the
 * span possibly part filled.
 */
#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>

#include "modelo/aleatorio.h"

namespace agente {

bool llenar_aleatorio_sistema(std::span<std::byte> destino) {
  std::size_t hecho = 0;
  while (hecho < destino.size()) {
    const auto trozo = static_cast<ULONG>(std::min<std::size_t>(destino.size() - hecho, 1u << 30));
    const NTSTATUS r = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(destino.data() + hecho), trozo,
                                       BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (r < 0) return false;
    hecho += trozo;
  }
  return true;
}

}  // namespace agente
