#pragma once
// The application in the foreground, as the host names it in a sample and as the agent records
// it in an application segment.

#include <string>

namespace agente {

struct AppInfo {
  std::string bundleId;
  std::string nombre;
  bool operator==(const AppInfo&) const = default;
};

}  // namespace agente
