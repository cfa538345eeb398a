#include "support/utf8.h"

#include <gtest/gtest.h>

#include "support/concat.h"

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
    EXPECT_EQ(out, concat("x", bytes)) << static_cast<std::uint32_t>(code_point);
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
  EXPECT_EQ(trim_white_space(" \xA0 "), "\xA0");  // U+00A0's last byte alone is no space
}

// Decoding reads one character and says how far it went: an ill-formed sequence is U+FFFD over
// its maximal subpart, so the next read starts where utf8_lossy would go on.
TEST(Utf8Decode, ReadsOneCharacterOrTheMaximalSubpart) {
  const struct {
    std::string_view bytes;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"a", U'a', 1},
      {"\xC3\xA5z", 0xE5, 2},
      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", 0xFFFD, 1},              // lone continuation byte
      {"\xC0\xAF", 0xFFFD, 1},          // overlong: the lead alone
      {"\xE2\x82z", 0xFFFD, 2},         // cut short by an ASCII byte
      {"\xF0\x9F\x98", 0xFFFD, 3},      // cut short by the end
      {"\xED\xA0\x80", 0xFFFD, 1},      // surrogate
      {"\xF4\x90\x80\x80", 0xFFFD, 1},  // past U+10FFFF
      {"\xFF", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    const Utf8Char got = decode_utf8(c.bytes, 0);
    EXPECT_EQ(got.code_point, c.code_point) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.length, c.length) << testing::PrintToString(c.bytes);
  }
}

// Boundaries come from the bytes alone and never split a character, also in ill-formed text.
TEST(Utf8Boundaries, NeverSplitACharacter) {
  const std::string_view text = "a\xC3\xA5\xE2\x82\xAC\x80\x80z";  // a å € two strays z
  const struct {
    std::size_t i;
    std::size_t at_or_before;
    std::size_t after;
  } cases[] = {
      {0, 0, 1}, {1, 1, 3}, {2, 1, 3}, {3, 3, 8}, {5, 3, 8}, {6, 3, 8}, {8, 8, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_boundary_at_or_before(text, c.i), c.at_or_before) << c.i;
    EXPECT_EQ(utf8_boundary_after(text, c.i), c.after) << c.i;
  }
  EXPECT_EQ(utf8_boundary_at_or_before(text, 40), text.size());
}

}  // namespace
}  // namespace velmora
