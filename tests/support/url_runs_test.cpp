// The URL parser takes runs of bytes at once and scans them sixteen bytes at a time; these cases
// put the byte that ends a run at every offset around those blocks, where a scan that skips or
// misplaces a byte shows.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/url/percent_encode.h"
#include "support/url/url.h"

namespace velmora {
namespace {

using url_detail::EncodeSet;

TEST(PercentEncode, EachSetEncodesExactlyItsOwnBytesAtAnyAlignment) {
  std::string every_byte;
  for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<char>(b));
  for (const EncodeSet set : {EncodeSet::C0Control, EncodeSet::Fragment, EncodeSet::Query,
                              EncodeSet::SpecialQuery, EncodeSet::Path, EncodeSet::Userinfo}) {
    for (std::size_t shift = 0; shift <= 16; ++shift) {
      const std::string input = std::string(shift, 'a') + every_byte + every_byte;
      // The single-byte form reads the set's table, which defines the sets.
      std::string expected;
      for (const char c : input) {
        url_detail::append_encoded(expected, static_cast<unsigned char>(c), set);
      }
      std::string got;
      url_detail::append_encoded(got, input, set);
      EXPECT_EQ(got, expected) << "set " << static_cast<int>(set) << ", shift " << shift;
    }
  }
}

struct RunCase {
  std::string_view name;
  std::string_view before;  // the input up to the run of "a"
  std::string_view stop;    // the byte (or bytes) that ends the run
  std::string_view after;   // the rest of the input
  std::string (*part)(const Url&);
  std::string_view prefix;  // the part up to the run of "a"; empty: the input must fail
  std::string_view result;  // what stop becomes in the part, followed by after's part
};

std::string href(const Url& url) { return url.href(); }
std::string path(const Url& url) { return url.pathname(); }
std::string user(const Url& url) { return std::string(url.username()); }

const RunCase kRunCases[] = {
    {"space in path", "https://h/", " ", "z", path, "/", "%20z"},
    {"quote in path", "https://h/", "\"", "z", path, "/", "%22z"},
    {"braces in path", "https://h/", "{}", "z", path, "/", "%7B%7Dz"},
    {"caret and grave in path", "https://h/", "^`", "z", path, "/", "%5E%60z"},
    {"angle brackets in path", "https://h/", "<>", "z", path, "/", "%3C%3Ez"},
    {"DEL in path", "https://h/", "\x7f", "z", path, "/", "%7Fz"},
    {"non-ASCII in path", "https://h/", "\xc3\xa9", "z", path, "/", "%C3%A9z"},
    {"apostrophe and bar kept in path", "https://h/", "'|", "z", path, "/", "'|z"},
    {"slash ends a segment", "https://h/", "/", "z", path, "/", "/z"},
    {"backslash is a slash in a special URL", "https://h/", "\\", "z", path, "/", "/z"},
    {"backslash is kept in another URL", "sc://h/", "\\", "z", path, "/", "\\z"},
    {"dot segment after the run", "https://h/", "/b/..", "/z", path, "/", "/z"},
    {"single dot segment", "https://h/", "/.", "/z", path, "/", "/z"},
    {"dot segment after a backslash", "https://h/", "/b\\..", "/z", path, "/", "/z"},
    {"dot segment after a backslash, long tail", "https://h/", "/b\\..", "/zzzzzzzzzzzzzzzzzz",
     path, "/", "/zzzzzzzzzzzzzzzzzz"},
    {"encoded dot segment", "https://h/", "/b/%2e%2E", "/z", path, "/", "/z"},
    {"segment that only starts with a dot", "https://h/", "/.b", "/z", path, "/", "/.b/z"},
    {"segment that starts with a percent", "https://h/", "/%41", "/z", path, "/", "/%41/z"},
    {"number sign ends the path", "https://h/", "#", "z", href, "https://h/", "#z"},
    {"question mark starts the query", "https://h/", "?", "z", href, "https://h/", "?z"},
    {"tab is removed", "https://h/", "\t", "z", path, "/", "z"},
    {"newline is removed", "https://h/", "\n", "z", path, "/", "z"},
    {"invalid UTF-8 is replaced", "https://h/", "\xff", "z", path, "/", "%EF%BF%BDz"},
    {"truncated UTF-8 is replaced", "https://h/", "\xe2\x82", "z", path, "/", "%EF%BF%BDz"},
    {"apostrophe in a special query", "https://h/?", "'", "z", href, "https://h/?", "%27z"},
    {"apostrophe in another query", "sc://h/?", "'", "z", href, "sc://h/?", "'z"},
    {"number sign ends the query", "https://h/?", "#", "z", href, "https://h/?", "#z"},
    {"grave in the fragment", "https://h/#", "`", "z", href, "https://h/#", "%60z"},
    {"number sign kept in the fragment", "https://h/#", "#", "z", href, "https://h/#", "#z"},
    {"at sign in credentials", "https://u", "@", "@h/", user, "u", "%40"},
    {"colon in the password", "https://u:", ":", "@h/", href, "https://u:", "%3A@h/"},
    {"capitals and port after a host", "https://", "B", ":8080/", href, "https://", "b:8080/"},
    {"percent-encoded capital in a host", "https://", "%41", "/", href, "https://", "a/"},
    {"bracket in a host", "https://", "[", "]/", href, "", ""},
};

TEST(UrlRuns, TheByteThatEndsARunCountsAtEveryOffset) {
  for (const RunCase& c : kRunCases) {
    for (std::size_t length = 0; length <= 40; ++length) {
      const std::string run(length, 'a');
      const std::string input =
          std::string(c.before) + run + std::string(c.stop) + std::string(c.after);
      const auto url = Url::parse(input);
      if (c.prefix.empty()) {  // the input must fail
        EXPECT_FALSE(url) << c.name << ", run of " << length;
        continue;
      }
      ASSERT_TRUE(url) << c.name << ", run of " << length;
      EXPECT_EQ(c.part(*url), std::string(c.prefix) + run + std::string(c.result))
          << c.name << ", run of " << length;
    }
  }
}

// The same runs read against a base: a relative link takes the base's parts by view, so a run
// that ends early or late shows against the base's own text as well.
TEST(UrlRuns, RelativeLinksResolveAtEveryLength) {
  const auto base = Url::parse("https://news.example/section/page?x=1#top");
  ASSERT_TRUE(base);
  for (std::size_t length = 1; length <= 40; ++length) {
    const std::string run(length, 'a');
    EXPECT_EQ(Url::parse(run + "/b?c d", *base)->href(),
              "https://news.example/section/" + run + "/b?c%20d");
    EXPECT_EQ(Url::parse("../" + run + "#f g", *base)->href(),
              "https://news.example/" + run + "#f%20g");
    EXPECT_EQ(Url::parse("?" + run, *base)->href(), "https://news.example/section/page?" + run);
    EXPECT_EQ(Url::parse("//" + run + "x.example/", *base)->href(),
              "https://" + run + "x.example/");
  }
}

// Parses reuse their working storage; nothing of one parse, finished or failed, may show in the
// next.
TEST(UrlRuns, AParseKeepsNothingFromThePreviousOne) {
  struct Pair {
    std::string_view first;
    std::string_view second;
    std::string_view href;
  };
  const std::string long_address = "https://h/" + std::string(100000, 'p') + "?" +
                                   std::string(50000, 'q') + "#" + std::string(50000, 'f');
  const Pair pairs[] = {
      {"https://u:pw@h:8080/a/b?q#f", "https://h2", "https://h2/"},
      {"https://u:pw@h:8080/a/b?q#f", "sc:opaque", "sc:opaque"},
      {"file:///C:/dir/x?q", "http://h/./y", "http://h/y"},
      {"sc://h/p?q#f", "sc:", "sc:"},
      {"https://u@h/p?q#", "https://[::1]/", "https://[::1]/"},
      {"https://u:pw@/failing", "https://h/", "https://h/"},    // fails after the credentials
      {"https://h:99999/failing", "https://h/", "https://h/"},  // fails after the host
      {"https://h/p?q#f", "https://h", "https://h/"},
      {long_address, "https://h/x", "https://h/x"},
  };
  for (const Pair& p : pairs) {
    static_cast<void>(Url::parse(p.first));
    const auto second = Url::parse(p.second);
    ASSERT_TRUE(second) << p.second;
    EXPECT_EQ(second->href(), p.href) << "after " << p.first.substr(0, 40);
    EXPECT_EQ(second->query(), std::nullopt);
    EXPECT_EQ(second->fragment(), std::nullopt);
  }
  EXPECT_EQ(Url::parse(long_address)->href(), long_address);
}

}  // namespace
}  // namespace velmora
