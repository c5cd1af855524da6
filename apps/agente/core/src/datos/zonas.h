#pragma once
// The IANA time-zone database compiled into the program. Zones are looked up by their exact
// name; the operating system's zone files and settings are never read.

#include <cstddef>
#include <optional>
#include <string_view>

#include "absl/time/internal/cctz/include/cctz/time_zone.h"

namespace agente::datos {

namespace cctz = absl::time_internal::cctz;

// Release of the embedded database, e.g. "2025b".
std::string_view version_zonas();

// Number of zone and link names the database knows.
std::size_t cantidad_zonas();

// True only for a name of the database, matched exactly (case and blanks included).
bool existe_zona(std::string_view nombre);

// The zone of that exact name, or nothing for a name the database does not hold. cctz itself
// would quietly answer UTC for an unknown name; callers must be able to tell.
// Thread-safe.
std::optional<cctz::time_zone> cargar_zona(std::string_view nombre);

}  // namespace agente::datos
