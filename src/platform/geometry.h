// Small value types shared by windows, monitors and colours.
#pragma once

#include <cstdint>

#include "support/colour.h"

namespace velmora {

// Logical pixels (points), as the window builder takes them.
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// Physical pixels: logical pixels times the window's scale factor.
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// One monitor's area in screen coordinates, physical pixels.
struct Monitor {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

}  // namespace velmora
