#pragma once
// Working hours of a policy. The test is lenient: whenever the hours cannot be evaluated (no
// jornada, a zone the embedded database does not hold, a start or end that does not read) the
// answer is "inside", so a missing or faulty jornada never stops captures. Only a weekday that
// is not listed, or a time of day outside [inicio, fin), answers "outside".

#include <chrono>
#include <optional>
#include <string_view>

#include "modelo/politica.h"
#include "modelo/tiempo.h"

namespace agente {

// Time of day: the time since local midnight.
using HoraDelDia = std::chrono::nanoseconds;

// Whether the UTC instant lies inside politica.jornada, in the zone's local time (weekday 1 =
// Monday … 7 = Sunday, inicio ≤ time of day < fin, no wrap past midnight). Zone names are matched
// exactly against the embedded IANA database; the system's zone settings are never read. No
// lock, no side effect, nothing cached: any thread may call it.
bool en_jornada(const Politica& politica, Instante instante);

// "H:M" or "HH:MM" (hour 0–23, minute 0–59), with optional Unicode white space before the hour
// and after the colon and nothing else. Nothing when the text does not read.
std::optional<HoraDelDia> leer_hora_hhmm(std::string_view texto);

}  // namespace agente
