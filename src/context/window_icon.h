// The default window icon: given to every window that is built without an icon of its own.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velmora {

struct WindowIcon {
  static constexpr std::size_t kWidth = 32;
  static constexpr std::size_t kHeight = 32;
  // Red, green, blue, alpha per pixel, rows from the top: 4,096 bytes held by the program.
  std::span<const std::uint8_t> rgba;
  std::size_t width = kWidth;
  std::size_t height = kHeight;

  friend bool operator==(const WindowIcon& a, const WindowIcon& b) {
    return a.width == b.width && a.height == b.height &&
           std::equal(a.rgba.begin(), a.rgba.end(), b.rgba.begin(), b.rgba.end());
  }
};

// The built-in icon: "vm." on the ground colour #16171a.
[[nodiscard]] WindowIcon default_window_icon();

}  // namespace velmora
