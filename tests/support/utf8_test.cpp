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
