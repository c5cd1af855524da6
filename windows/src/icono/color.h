#pragma once
// A colour of the tray icon's pictures. Kept apart from the state labels so that the drawing
// (and the build-time program that draws the program's icon) needs nothing of the agent.

#include <cstdint>

namespace zelvo {

struct ColorRgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const ColorRgb&) const = default;
};

}  // namespace zelvo
