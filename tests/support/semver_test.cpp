#include "support/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

SemVer v(std::string_view text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text << ": " << parsed.error().message;
  return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesEveryPart) {
  const SemVer parsed = v("10.20.30-rc.1.x-y+build.007.Z");
  EXPECT_EQ(parsed.major, 10u);
  EXPECT_EQ(parsed.minor, 20u);
  EXPECT_EQ(parsed.patch, 30u);
  EXPECT_EQ(parsed.pre_release, (std::vector<std::string>{"rc", "1", "x-y"}));
  EXPECT_EQ(parsed.build, (std::vector<std::string>{"build", "007", "Z"}));
  EXPECT_EQ(v("18446744073709551615.0.0").major, UINT64_MAX);
}

TEST(SemVer, PrintsCanonicallyAndReadsBack) {
  for (std::string_view text : {"0.0.0", "1.1.0", "1.2.3-alpha", "1.2.3-0.a-b.9", "1.1.0+5",
                                "1.0.0-rc.1+001.sha-5114f85", "1.0.0---x+--"}) {
    EXPECT_EQ(v(text).to_string(), text);
    EXPECT_EQ(v(v(text).to_string()), v(text));
  }
}

TEST(SemVer, RefusesWhatTheGrammarDoesNot) {
  for (std::string_view text :
       {"",         "1",          "1.2",     "1.2.3.4",   "01.2.3",
        "1.02.3",   "1.2.03",     "v1.2.3",  "V1.2.3",    " 1.2.3",
        "1.2.3 ",   "1.2.3-",     "1.2.3+",  "1.2.3-01",  "1.2.3-a..b",
        "1.2.3-a.", "1.2.3+a..b", "1.2.3-ä", "1.2.3+a_b", "1.2.3+a+b",
        "-1.2.3",   "1.-2.3",     "+1.2.3",  "1.2.x",     "18446744073709551616.0.0",
        "1..3"}) {
    EXPECT_FALSE(SemVer::parse(text).has_value()) << '"' << text << '"';
  }
  // Leading zeros are allowed in build metadata and in alphanumeric pre-release identifiers.
  EXPECT_TRUE(SemVer::parse("1.2.3+007").has_value());
  EXPECT_TRUE(SemVer::parse("1.2.3-0a").has_value());
  EXPECT_TRUE(SemVer::parse("1.2.3-0").has_value());
}

// Each list is in strictly ascending order: every pair is compared, both ways.
TEST(SemVer, OrdersVersionsPreReleasesAndBuildMetadata) {
  const std::vector<std::vector<std::string_view>> chains = {
      {"1.1.0", "1.1.1", "1.2.0", "1.10.0", "2.0.0", "10.0.0"},
      {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
       "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"},
      {"1.0.0-1", "1.0.0-2", "1.0.0-10", "1.0.0-A", "1.0.0-a", "1.0.0-aa", "1.0.0-b"},
      // Build metadata: none lowest; numeric by value; at equal value the longer text higher;
      // numeric below alphanumeric; alphanumeric byte-wise then by length; shorter list lower.
      {"1.1.0", "1.1.0+1", "1.1.0+01", "1.1.0+001", "1.1.0+2", "1.1.0+10", "1.1.0+A", "1.1.0+a",
       "1.1.0+a.1", "1.1.0+a.b", "1.1.0+ab", "1.1.0+b"},
      {"1.1.0-beta", "1.1.0-beta+1", "1.1.0", "1.1.0+1", "1.1.1-0"},
      {"1.1.0+99999999999999999999998", "1.1.0+99999999999999999999999",
       "1.1.0+100000000000000000000000"},
  };
  for (const auto& chain : chains) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
      for (std::size_t j = 0; j < chain.size(); ++j) {
        const auto expected = i <=> j;
        EXPECT_EQ(v(chain[i]) <=> v(chain[j]), expected) << chain[i] << " vs " << chain[j];
        EXPECT_EQ(v(chain[i]) == v(chain[j]), i == j) << chain[i] << " vs " << chain[j];
      }
    }
  }
}

TEST(SemVer, LargePreReleaseNumbersCompareByValue) {
  EXPECT_LT(v("1.0.0-99999999999999999999"), v("1.0.0-100000000000000000000"));
}

}  // namespace
}  // namespace velmora
