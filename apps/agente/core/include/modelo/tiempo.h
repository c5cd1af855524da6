#pragma once
// Instants and their text forms.

#include <chrono>
#include <string>
#include <string_view>

#include "modelo/resultado.h"

namespace agente {

// A UTC instant with the full resolution of the clock. Text forms keep whole milliseconds.
using Instante = std::chrono::sys_time<std::chrono::nanoseconds>;

// "YYYY-MM-DDTHH:MM:SS.mmmZ": milliseconds truncated toward zero.
std::string serializar_fecha(Instante t);
// "YYYY-MM-DDTHH:MM:SSZ": whole seconds, truncated.
std::string serializar_fecha_segundos(Instante t);

// A complete RFC 3339 date-time, converted to UTC. The error is the reader's message, without
// a position.
Esperado<Instante, std::string> leer_fecha(std::string_view texto);

}  // namespace agente
