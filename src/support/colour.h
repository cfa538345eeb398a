// A colour with one byte per channel, and its packed 0xRRGGBBAA form for native calls and CSS.
#pragma once

#include <cstdint>

namespace velmora {

// Alpha 255 is opaque.
struct Rgba {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

[[nodiscard]] constexpr std::uint32_t pack_rgba(Rgba c) {
  return (std::uint32_t{c.red} << 24) | (std::uint32_t{c.green} << 16) |
         (std::uint32_t{c.blue} << 8) | c.alpha;
}

[[nodiscard]] constexpr Rgba unpack_rgba(std::uint32_t packed) {
  return Rgba{static_cast<std::uint8_t>(packed >> 24), static_cast<std::uint8_t>(packed >> 16),
              static_cast<std::uint8_t>(packed >> 8), static_cast<std::uint8_t>(packed)};
}

}  // namespace velmora
