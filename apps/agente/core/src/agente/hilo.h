#pragma once
// Names the calling thread for debuggers and crash reports. Best effort: a system that cannot
// name threads leaves it unnamed.

namespace agente {

void nombrar_hilo_actual(const char* nombre);

}  // namespace agente
