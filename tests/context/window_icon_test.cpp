#include "context/window_icon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace velmora {
namespace {

constexpr std::array<std::uint8_t, 3> kGround{0x16, 0x17, 0x1a};

class WindowIconTest : public ::testing::Test {
 protected:
  const WindowIcon icon = default_window_icon();

  std::array<std::uint8_t, 4> pixel(std::size_t x, std::size_t y) const {
    const auto at = (y * 32 + x) * 4;
    return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
  }
  bool is_ground(std::size_t x, std::size_t y) const {
    const auto p = pixel(x, y);
    return p[0] == kGround[0] && p[1] == kGround[1] && p[2] == kGround[2];
  }

  // The smallest box holding every non-ground pixel within columns [x0, x1].
  struct Box {
    std::size_t left = 99, top = 99, right = 0, bottom = 0;
    bool operator==(const Box&) const = default;
  };
  Box ink(std::size_t x0, std::size_t x1) const {
    Box box;
    for (std::size_t y = 0; y < 32; ++y) {
      for (std::size_t x = x0; x <= x1; ++x) {
        if (is_ground(x, y)) continue;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x),
               std::max(box.bottom, y)};
      }
    }
    return box;
  }
};

TEST_F(WindowIconTest, SizeAndOpacity) {
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  ASSERT_EQ(icon.rgba.size(), 4096u);
  for (std::size_t i = 3; i < icon.rgba.size(); i += 4) ASSERT_EQ(icon.rgba[i], 255) << i / 4;
}

TEST_F(WindowIconTest, GroundAroundTheMark) {
  for (std::size_t i = 0; i < 32; ++i) {
    EXPECT_TRUE(is_ground(i, 0) && is_ground(i, 31) && is_ground(0, i) && is_ground(31, i)) << i;
  }
  // Columns between the letters and the dot stay clear, so each lies in its own columns.
  for (std::size_t y = 0; y < 32; ++y) {
    EXPECT_TRUE(is_ground(13, y)) << y;
    EXPECT_TRUE(is_ground(23, y)) << y;
  }
}

// Where the letters and the full stop lie: columns and rows, first to last, inclusive.
TEST_F(WindowIconTest, LettersAndDotLieInTheirBoxes) {
  EXPECT_EQ(ink(0, 13), (Box{5, 11, 12, 19})) << "v";
  EXPECT_EQ(ink(13, 23), (Box{14, 11, 22, 22})) << "m";
  EXPECT_EQ(ink(23, 31), (Box{24, 17, 26, 19})) << "full stop";
}

// White letters with anti-aliased edges: grey shades between ground and white are present,
// and every letter pixel is neutral (no colour cast).
TEST_F(WindowIconTest, LettersAreWhiteWithSoftEdges) {
  int white = 0, partial = 0;
  for (std::size_t y = 0; y < 32; ++y) {
    for (std::size_t x = 0; x <= 22; ++x) {
      if (is_ground(x, y)) continue;
      const auto p = pixel(x, y);
      EXPECT_GE(p[2], p[0]);  // blended toward white from a slightly blue ground
      if (p[0] == 255 && p[1] == 255 && p[2] == 255)
        ++white;
      else
        ++partial;
    }
  }
  EXPECT_GT(white, 0);
  EXPECT_GT(partial, 0);
}

TEST_F(WindowIconTest, FullStopIsLightBlueAtItsBrightest) {
  std::array<std::uint8_t, 4> brightest{};
  int sum_max = -1;
  for (std::size_t y = 17; y <= 19; ++y) {
    for (std::size_t x = 24; x <= 26; ++x) {
      const auto p = pixel(x, y);
      EXPECT_FALSE(is_ground(x, y)) << x << "," << y;
      const int sum = p[0] + p[1] + p[2];
      if (sum > sum_max) sum_max = sum, brightest = p;
      EXPECT_LE(p[0], 0xc0);
      EXPECT_LE(p[1], 0xda);
      EXPECT_LE(p[2], 0xeb);
    }
  }
  EXPECT_EQ(brightest, (std::array<std::uint8_t, 4>{0xc0, 0xda, 0xeb, 0xff}));
  EXPECT_EQ(pixel(25, 18), brightest);
}

}  // namespace
}  // namespace velmora
