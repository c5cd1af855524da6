#pragma once
// The operating system's secure random source: getrandom() on POSIX systems, BCryptGenRandom on
// Windows (one file per platform).

#include <cstddef>
#include <span>

namespace agente {

// Fills `destino` entirely; false when the system could not.
bool llenar_aleatorio_sistema(std::span<std::byte> destino);

}  // namespace agente
