#include <fstream>
#include <string>

#include "soporte/memoria.h"

namespace agente::pruebas {

std::size_t memoria_pico() {
  // VmHWM: the high-water mark of the resident set, in kB.
  std::ifstream estado("/proc/self/status");
  std::string linea;
  while (std::getline(estado, linea)) {
    if (linea.rfind("VmHWM:", 0) == 0) return static_cast<std::size_t>(std::stoull(linea.substr(6))) * 1024;
  }
  return 0;
}

bool reiniciar_memoria_pico() {
  std::ofstream borrar("/proc/self/clear_refs");
  borrar << "5";
  borrar.flush();
  return static_cast<bool>(borrar);
}

}  // namespace agente::pruebas
