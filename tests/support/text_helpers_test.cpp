#include <gtest/gtest.h>

#include "support/ascii.h"
#include "support/colour.h"

namespace velmora {
namespace {

TEST(AsciiCase, LowersOnlyAsciiLetters) {
  // Bytes past ASCII stay as they are: in a Latin-1 locale 0xC4 would lower to 0xE4.
  EXPECT_EQ(ascii_lower("Content-TYPE \xC4 @[`{"), "content-type \xC4 @[`{");
  EXPECT_TRUE(equals_ignoring_ascii_case("Accept", "aCCEPT"));
  EXPECT_TRUE(equals_ignoring_ascii_case("%2E", "%2e"));
  EXPECT_FALSE(equals_ignoring_ascii_case("accept", "accepts"));
  EXPECT_FALSE(equals_ignoring_ascii_case("\xC4", "\xE4"));
  EXPECT_FALSE(equals_ignoring_ascii_case("@", "`"));  // 0x40 and 0x60 differ by the case bit
  EXPECT_EQ(ascii_upper('q'), 'Q');
  EXPECT_EQ(ascii_upper('\xE4'), '\xE4');
  EXPECT_TRUE(is_ascii_alphanumeric('7') && is_ascii_alphanumeric('z') &&
              is_ascii_alphanumeric('Z'));
  EXPECT_FALSE(is_ascii_alphanumeric('\xC4') || is_ascii_alphanumeric('_'));
}

TEST(ColourPacking, PacksChannelsHighToLowAndBack) {
  constexpr Rgba colour{0x16, 0x17, 0x1a, 0x80};
  static_assert(pack_rgba(colour) == 0x16171a80u);
  static_assert(unpack_rgba(0x16171a80u) == colour);
  EXPECT_EQ(pack_rgba(Rgba{}), 0x000000ffu);  // opaque black by default
  EXPECT_EQ(unpack_rgba(pack_rgba(Rgba{1, 2, 3, 4})), (Rgba{1, 2, 3, 4}));
}

}  // namespace
}  // namespace velmora
