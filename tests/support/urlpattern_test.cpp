// URL patterns: what the conformance data leaves out — error values for bad patterns, and
// "no match" kept apart from "bad pattern".
#include "support/urlpattern/urlpattern.h"

#include <gtest/gtest.h>

namespace velmora::urlpattern {
namespace {

TEST(UrlPattern, BadPatternsAreErrorValues) {
  const char* bad[] = {
      "https://example.com/:id/:id",  // duplicate group name
      "https://example.com/(",        // unclosed regular expression group
      "https://example.com/(a(b))",   // capturing group inside a group
      "https://example.com/([)",      // the regular expression does not compile
      "https://example.com/{abc",     // unclosed "{"
      "https://exa mple.com/",        // not a host name
      "/relative/without/base",       // relative text without a base
  };
  for (const char* text : bad) {
    const auto pattern = UrlPattern::create(text);
    ASSERT_FALSE(pattern) << text;
    EXPECT_FALSE(pattern.error().message.empty()) << text;
  }
}

TEST(UrlPattern, NoMatchIsNotAnError) {
  const auto pattern = UrlPattern::create("https://example.com/books/:id(\\d+)");
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_TRUE(pattern->test("https://example.com/books/12"));
  EXPECT_FALSE(pattern->test("https://example.com/books/twelve"));
  EXPECT_FALSE(pattern->test("not a url"));
  const auto result = pattern->exec("https://example.com/books/12");
  ASSERT_TRUE(result);
  ASSERT_EQ(result->pathname.groups.size(), 1u);
  EXPECT_EQ(result->pathname.groups[0].first, "id");
  EXPECT_EQ(result->pathname.groups[0].second, "12");
}

TEST(UrlPattern, ComponentsKeepTheirNormalizedText) {
  const auto pattern = UrlPattern::create("https://{*.}?example.com:8080/a/:b\\?q=1#f");
  ASSERT_TRUE(pattern) << pattern.error().message;
  EXPECT_EQ(pattern->protocol().pattern_string(), "https");
  EXPECT_EQ(pattern->hostname().pattern_string(), "{*.}?example.com");
  EXPECT_EQ(pattern->port().pattern_string(), "8080");
  EXPECT_EQ(pattern->pathname().pattern_string(), "/a/:b");
  EXPECT_EQ(pattern->search().pattern_string(), "q=1");
  EXPECT_EQ(pattern->hash().pattern_string(), "f");
  EXPECT_TRUE(pattern->test("https://x.example.com:8080/a/b?q=1#f"));
}

}  // namespace
}  // namespace velmora::urlpattern
