#pragma once
// What the host reports of the foreground every couple of seconds; the segment builder turns a
// stream of these into application segments and idle periods.

#include <optional>
#include <string>

#include "modelo/app_info.h"

namespace agente {

// One sample of the foreground as the host saw it.
struct Muestra {
  std::optional<AppInfo> app;         // none when nothing is in the foreground
  std::optional<std::string> titulo;  // unfiltered
  std::optional<std::string> dominio;
  double inactivoSeg = 0.0;  // seconds since the last keyboard or mouse input
  bool operator==(const Muestra&) const = default;
};

}  // namespace agente
