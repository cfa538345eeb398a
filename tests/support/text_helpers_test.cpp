#include <gtest/gtest.h>

#include <clocale>
#include <string>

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

// The classes answer from the ASCII table alone, for every byte, whatever locale the process
// runs in (GTK sets the user's at start-up; in a Latin-1 locale isalpha(0xE9) holds).
TEST(AsciiClasses, MatchTheAsciiTableUnderAnyLocale) {
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  for (const char* locale : {"de_DE.ISO-8859-1", "en_US.ISO-8859-1", "C.UTF-8"}) {
    if (std::setlocale(LC_ALL, locale) != nullptr) break;
  }
  constexpr std::string_view kDigits = "0123456789";
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  constexpr std::string_view kHex = "0123456789abcdef";
  for (int b = -1; b < 256; ++b) {  // -1: a parser's end of input
    const char c = static_cast<char>(b);
    const bool digit = b >= 0 && kDigits.find(c) != std::string_view::npos;
    const bool letter = b >= 0 && kLetters.find(c) != std::string_view::npos;
    const std::size_t hex = b >= 0 ? kHex.find(ascii_lower(c)) : std::string_view::npos;
    EXPECT_EQ(is_ascii_digit(b), digit) << b;
    EXPECT_EQ(is_ascii_alpha(b), letter) << b;
    EXPECT_EQ(is_ascii_alpha(c), letter) << b;  // a char past ASCII is negative
    EXPECT_EQ(is_ascii_alphanumeric(b), digit || letter) << b;
    EXPECT_EQ(hex_value(b), hex == std::string_view::npos ? -1 : static_cast<int>(hex)) << b;
    EXPECT_EQ(is_ascii_hex_digit(c), hex != std::string_view::npos) << b;
  }
  EXPECT_TRUE(is_ascii("plain text\x7F"));
  EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
  std::setlocale(LC_ALL, saved.c_str());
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
