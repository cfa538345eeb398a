#include "shell/start_url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

struct StartCase {
  std::string_view name;
  std::vector<std::string> arguments;  // after the program path
  std::string_view expected;           // "" when there is no start address
};

// Test listings show the case by its name.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartAddress : public testing::TestWithParam<StartCase> {};

TEST_P(StartAddress, FirstAcceptableArgumentWins) {
  std::vector<std::string> args = {"/usr/bin/velmora"};
  args.insert(args.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  const auto start = find_start_url(args);
  if (GetParam().expected.empty()) {
    EXPECT_FALSE(start) << start->href();
  } else {
    ASSERT_TRUE(start);
    EXPECT_EQ(start->href(), GetParam().expected);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Arguments, StartAddress, testing::Values(
  StartCase{"none", {}, ""},
  StartCase{"word_then_http_app_host", {"hello", "http://app.velmora.se/x"},
            "https://app.velmora.se/x"},
  StartCase{"welcome_skipped_then_start_host",
            {"https://app.velmora.se/login", "https://start.velmora.se/"},
            "https://start.velmora.se/"},
  StartCase{"mailto_and_about_skipped",
            {"mailto:a@velmora.se", "about:blank", "https://app.velmora.se/"},
            "https://app.velmora.se/"},
  StartCase{"challenge_host", {"https://challenge.velmora.net/c"},
            "https://challenge.velmora.net/c"},
  StartCase{"http_localhost_not_https", {"http://localhost:3000/"}, ""},
  StartCase{"https_localhost", {"https://localhost/"}, "https://localhost/"},
  StartCase{"external_skipped", {"https://example.org/", "file:///etc/passwd"}, ""},
  StartCase{"later_arguments_not_examined",
            {"https://acme.velmora.se/a", "https://start.velmora.se/"},
            "https://app.velmora.se/a"},
  StartCase{"own_scheme_not_https", {"velmora://localhost/index.html"}, ""}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(StartAddressRule, ProgramPathIsNeverTaken) {
  const std::vector<std::string> args = {"https://app.velmora.se/"};
  EXPECT_FALSE(find_start_url(args));
}

// An argument that is not UTF-8 is read with replacement characters and judged like any other.
TEST(StartAddressRule, NonUtf8ArgumentIsReadLossily) {
  const std::vector<std::string> args = {"velmora", "https://app.velmora.se/\xFF\xFE"};
  const auto start = find_start_url(args);
  ASSERT_TRUE(start);
  EXPECT_EQ(start->href(), "https://app.velmora.se/%EF%BF%BD%EF%BF%BD");
}

}  // namespace
}  // namespace velmora
