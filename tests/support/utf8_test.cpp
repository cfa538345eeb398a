#include "support/utf8.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

struct Utf8Case {
  std::string_view name;
  std::string_view input;
  std::string_view expected;
};

// Test listings show the case by its name.
void PrintTo(const Utf8Case& c, std::ostream* out) { *out << c.name; }

class Utf8Lossy : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Lossy, ReplacesEachMaximalSubpart) {
  EXPECT_EQ(utf8_lossy(GetParam().input), GetParam().expected);
}

#define R "\xEF\xBF\xBD"
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    testing::Values(Utf8Case{"ascii", "https://app.velmora.se/", "https://app.velmora.se/"},
                    Utf8Case{"valid_multibyte", "\xC3\xA5\xE2\x82\xAC\xF0\x9F\x98\x80",
                             "\xC3\xA5\xE2\x82\xAC\xF0\x9F\x98\x80"},
                    Utf8Case{"lone_continuation", "a\x80z", "a" R "z"},
                    Utf8Case{"truncated_three_byte", "\xE2\x82z", R "z"},
                    Utf8Case{"truncated_at_end", "ab\xF0\x9F\x98", "ab" R},
                    Utf8Case{"overlong", "\xC0\xAF", R R},
                    Utf8Case{"surrogate", "\xED\xA0\x80", R R R},
                    Utf8Case{"above_max", "\xF4\x90\x80\x80", R R R R},
                    Utf8Case{"invalid_lead", "\xFF", R}),
    [](const auto& info) { return std::string(info.param.name); });
#undef R

TEST(Utf8Validity, RefusesEveryIllFormedSequence) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {"plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", true},
      {std::string_view("nul\0inside", 10), true},
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF, the last code point
      {"\xc0\xaf", false},          // overlong
      {"\xe0\x9f\xbf", false},      // overlong three-byte form
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe2\x82", false},          // cut short
      {"a\x80", false},             // lone continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    // The lossy reading keeps exactly the well-formed texts as they are.
    EXPECT_EQ(utf8_lossy(c.bytes) == c.bytes, c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Append, EncodesEachLengthAtItsBoundaries) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'\x7F', "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [code_point, bytes] : cases) {
    std::string out = "x";
    append_utf8(out, code_point);
    EXPECT_EQ(out, "x" + std::string(bytes)) << static_cast<std::uint32_t>(code_point);
  }
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// The theme colour and download names are trimmed of every White_Space character, and only
// of those: a zero-width space or bytes that are not UTF-8 stay.
TEST(TrimWhiteSpace, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space(" \t\r\n\v\f#fff \u00A0\u3000"), "#fff");
  EXPECT_EQ(trim_white_space("\u2028a b\u205F\u0085"), "a b");
  EXPECT_EQ(trim_white_space("\u200Bx\u200B"), "\u200Bx\u200B");
  EXPECT_EQ(trim_white_space(" \xFF "), "\xFF");
  EXPECT_EQ(trim_white_space(" \u2000 "), "");
}

}  // namespace
}  // namespace velmora
