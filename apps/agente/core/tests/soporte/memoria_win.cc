#include <windows.h>
// After windows.h, whose types it uses.
#include <psapi.h>

#include "soporte/memoria.h"

namespace agente::pruebas {

std::size_t memoria_pico() {
  PROCESS_MEMORY_COUNTERS contadores{};
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &contadores, sizeof contadores)) return 0;
  return contadores.PeakWorkingSetSize;
}

// Windows keeps the peak for the life of the process.
bool reiniciar_memoria_pico() { return false; }

}  // namespace agente::pruebas
