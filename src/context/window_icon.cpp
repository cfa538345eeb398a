#include "context/window_icon.h"

#include <array>

namespace velmora {
namespace {

// Drawn by tools/make_icons.py from the same drawing as the bundle icons.
constexpr std::array<std::uint8_t, WindowIcon::kWidth * WindowIcon::kHeight * 4> kPixels{
#include "context/window_icon_pixels.inc"
};

}  // namespace

WindowIcon default_window_icon() { return WindowIcon{.rgba = kPixels}; }

}  // namespace velmora
