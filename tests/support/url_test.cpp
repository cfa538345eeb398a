// The URL parser on the addresses the shell meets: the components the URL policy reads, the
// setters its rewrite uses, relative resolution and bad input.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "support/url/url.h"

namespace velmora {
namespace {

using std::nullopt;
using std::optional;
using std::string_view;

struct ComponentCase {
  string_view input;
  string_view scheme;
  bool has_host;
  string_view hostname;
  optional<std::uint16_t> port;
  string_view pathname;
  optional<string_view> query;
  optional<string_view> fragment;
  bool opaque_path;
};

class UrlComponents : public testing::TestWithParam<ComponentCase> {};

TEST_P(UrlComponents, GivesTheRecordTheUrlPolicyReads) {
  const ComponentCase& c = GetParam();
  const auto url = Url::parse(c.input);
  ASSERT_TRUE(url) << c.input;
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->has_host(), c.has_host);
  EXPECT_EQ(url->hostname(), c.hostname);
  EXPECT_EQ(url->port_number(), c.port);
  EXPECT_EQ(url->pathname(), c.pathname);
  EXPECT_EQ(url->query(), c.query);
  EXPECT_EQ(url->fragment(), c.fragment);
  EXPECT_EQ(url->has_opaque_path(), c.opaque_path);
  // The serialization is stable.
  const auto again = Url::parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UrlComponents,
    testing::Values(
        ComponentCase{"https://app.velmora.se/login", "https", true, "app.velmora.se", nullopt,
                      "/login", nullopt, nullopt, false},
        // A lone "?" is an empty query, which differs from none.
        ComponentCase{"https://app.velmora.se/login?", "https", true, "app.velmora.se", nullopt,
                      "/login", "", nullopt, false},
        ComponentCase{"https://app.velmora.se/login#top", "https", true, "app.velmora.se", nullopt,
                      "/login", nullopt, "top", false},
        ComponentCase{"https://app.velmora.se/login?app=desktop#", "https", true, "app.velmora.se",
                      nullopt, "/login", "app=desktop", "", false},
        // Scheme and host are lowered; the path keeps its case.
        ComponentCase{"HTTPS://APP.Velmora.SE/Login", "https", true, "app.velmora.se", nullopt,
                      "/Login", nullopt, nullopt, false},
        ComponentCase{" \thttps://acme.velmora.se:8443/a/./b/../c?x=1&y=%zz\n", "https", true,
                      "acme.velmora.se", 8443, "/a/c", "x=1&y=%zz", nullopt, false},
        ComponentCase{"https://app.velmora.se:443/", "https", true, "app.velmora.se", nullopt, "/",
                      nullopt, nullopt, false},
        ComponentCase{"http://app.velmora.se", "http", true, "app.velmora.se", nullopt, "/",
                      nullopt, nullopt, false},
        ComponentCase{"https://Bücher.velmora.se/", "https", true, "xn--bcher-kva.velmora.se",
                      nullopt, "/", nullopt, nullopt, false},
        ComponentCase{"https://app.velmora.se./", "https", true, "app.velmora.se.", nullopt, "/",
                      nullopt, nullopt, false},
        ComponentCase{"http://0x7f.1:8080/", "http", true, "127.0.0.1", 8080, "/", nullopt, nullopt,
                      false},
        ComponentCase{"http://2130706433/", "http", true, "127.0.0.1", nullopt, "/", nullopt,
                      nullopt, false},
        ComponentCase{"http://[0:0::1]:3000/x", "http", true, "[::1]", 3000, "/x", nullopt, nullopt,
                      false},
        ComponentCase{"http://localhost:5173/", "http", true, "localhost", 5173, "/", nullopt,
                      nullopt, false},
        ComponentCase{"velmora://localhost/index.html#welcome", "velmora", true, "localhost",
                      nullopt, "/index.html", nullopt, "welcome", false},
        ComponentCase{"mailto:Someone@Example.com?subject=hi", "mailto", false, "", nullopt,
                      "Someone@Example.com", "subject=hi", nullopt, true},
        ComponentCase{"tel:+46 8 123 45", "tel", false, "", nullopt, "+46 8 123 45", nullopt,
                      nullopt, true},
        ComponentCase{"data:text/html,<p>hi</p>", "data", false, "", nullopt, "text/html,<p>hi</p>",
                      nullopt, nullopt, true},
        ComponentCase{"blob:https://app.velmora.se/0f5c", "blob", false, "", nullopt,
                      "https://app.velmora.se/0f5c", nullopt, nullopt, true},
        ComponentCase{"about:blank", "about", false, "", nullopt, "blank", nullopt, nullopt, true},
        ComponentCase{"file:///C|/Users/x", "file", true, "", nullopt, "/C:/Users/x", nullopt,
                      nullopt, false},
        ComponentCase{"ftp://files.example.org:21/pub", "ftp", true, "files.example.org", nullopt,
                      "/pub", nullopt, nullopt, false},
        ComponentCase{"non-spec://h:1/p", "non-spec", true, "h", 1, "/p", nullopt, nullopt, false},
        ComponentCase{"non-spec:/.//p", "non-spec", false, "", nullopt, "//p", nullopt, nullopt,
                      false}));

TEST(Url, GettersFormatTheStandardsStrings) {
  const auto url = Url::parse("https://u:p@acme.velmora.se:8443/a%20b?q=1#f");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "https://u:p@acme.velmora.se:8443/a%20b?q=1#f");
  EXPECT_EQ(url->origin(), "https://acme.velmora.se:8443");
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "acme.velmora.se:8443");
  EXPECT_EQ(url->port(), "8443");
  EXPECT_EQ(url->search(), "?q=1");
  EXPECT_EQ(url->hash(), "#f");
  EXPECT_TRUE(url->is_special());

  const auto empty = Url::parse("https://h/?#");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->search(), "");  // the getters cannot tell empty from absent...
  EXPECT_EQ(empty->hash(), "");
  EXPECT_EQ(empty->query(), "");  // ...the record can
  EXPECT_EQ(empty->fragment(), "");

  EXPECT_EQ(Url::parse("blob:https://app.velmora.se/0f5c")->origin(), "https://app.velmora.se");
  EXPECT_EQ(Url::parse("data:,x")->origin(), "null");
  EXPECT_EQ(Url::parse("file:///x")->origin(), "null");
}

TEST(Url, RewriteSettersMoveAnAddressToHttpsOnAnotherHost) {
  auto url = Url::parse("http://user:secret@acme.velmora.se:8080/a/b?c=d#e");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->set_protocol("https"));
  EXPECT_TRUE(url->set_hostname("app.velmora.se"));
  EXPECT_TRUE(url->set_port(""));
  EXPECT_TRUE(url->set_username(""));
  EXPECT_TRUE(url->set_password(""));
  EXPECT_EQ(url->href(), "https://app.velmora.se/a/b?c=d#e");
  EXPECT_EQ(url->port_number(), nullopt);
  EXPECT_EQ(url->query(), "c=d");
  EXPECT_EQ(url->fragment(), "e");
}

TEST(Url, SchemeChangeDropsAPortThatBecomesTheDefault) {
  auto url = Url::parse("http://app.velmora.se:443/x");
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->set_protocol("https:"));
  EXPECT_EQ(url->href(), "https://app.velmora.se/x");
}

struct RefusedSetter {
  string_view href;
  bool (Url::*setter)(std::string_view);
  string_view value;
};

class UrlRefusedSetters : public testing::TestWithParam<RefusedSetter> {};

TEST_P(UrlRefusedSetters, LeaveTheUrlUnchanged) {
  const RefusedSetter& c = GetParam();
  auto url = Url::parse(c.href);
  ASSERT_TRUE(url);
  EXPECT_FALSE(((*url).*c.setter)(c.value)) << c.href << " <- " << c.value;
  EXPECT_EQ(url->href(), Url::parse(c.href)->href());
}

INSTANTIATE_TEST_SUITE_P(Refusals, UrlRefusedSetters,
                         testing::Values(
                             // Between special and non-special schemes there is no change.
                             RefusedSetter{"mailto:a@b.c", &Url::set_protocol, "https"},
                             RefusedSetter{"http://h/", &Url::set_protocol, "mailto"},
                             RefusedSetter{"http://h/", &Url::set_protocol, "1http"},
                             RefusedSetter{"http://u@h/", &Url::set_protocol, "file"},
                             // An opaque path has no host to set.
                             RefusedSetter{"mailto:a@b.c", &Url::set_hostname, "app.velmora.se"},
                             RefusedSetter{"data:,x", &Url::set_host, "app.velmora.se"},
                             RefusedSetter{"http://h/", &Url::set_hostname, "h:1"},
                             RefusedSetter{"http://h/", &Url::set_hostname, "a b"},
                             RefusedSetter{"http://h/", &Url::set_hostname, ""},
                             RefusedSetter{"file:///x", &Url::set_username, "u"},
                             RefusedSetter{"file:///x", &Url::set_password, "p"},
                             RefusedSetter{"mailto:x", &Url::set_port, "1"},
                             RefusedSetter{"http://h:1/", &Url::set_port, "65536"},
                             RefusedSetter{"http://h:1/", &Url::set_port, "x"}));

TEST(Url, HostSetterKeepsTheHostWhenOnlyItsPortIsBad) {
  auto url = Url::parse("http://h/p");
  ASSERT_TRUE(url);
  EXPECT_FALSE(url->set_host("example.com:65536"));
  EXPECT_EQ(url->href(), "http://example.com/p");
}

TEST(Url, SearchAndHashSettersTellEmptyFromAbsent) {
  auto url = Url::parse("https://h/p?q#f");
  ASSERT_TRUE(url);
  url->set_search("?");
  url->set_hash("#");
  EXPECT_EQ(url->href(), "https://h/p?#");
  EXPECT_EQ(url->query(), "");
  url->set_search("");
  url->set_hash("");
  EXPECT_EQ(url->href(), "https://h/p");
  EXPECT_EQ(url->query(), nullopt);
  EXPECT_EQ(url->fragment(), nullopt);
  url->set_search("a b'");
  EXPECT_EQ(url->query(), "a%20b%27");
  EXPECT_TRUE(url->set_pathname("/x y/../z"));
  EXPECT_EQ(url->href(), "https://h/z?a%20b%27");
  EXPECT_TRUE(url->set_href("http://other/"));
  EXPECT_FALSE(url->set_href("no scheme"));
  EXPECT_EQ(url->href(), "http://other/");
}

struct RelativeCase {
  string_view input;
  string_view base;
  string_view href;
};

class UrlRelative : public testing::TestWithParam<RelativeCase> {};

TEST_P(UrlRelative, ResolvesAgainstTheBase) {
  const RelativeCase& c = GetParam();
  const auto base = Url::parse(c.base);
  ASSERT_TRUE(base);
  const auto url = Url::parse(c.input, *base);
  ASSERT_TRUE(url) << c.input;
  EXPECT_EQ(url->href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(
    Resolution, UrlRelative,
    testing::Values(RelativeCase{"../c", "https://h/a/b/d?q#f", "https://h/a/c"},
                    RelativeCase{"?n", "https://h/a/b?q#f", "https://h/a/b?n"},
                    RelativeCase{"#n", "https://h/a/b?q#f", "https://h/a/b?q#n"},
                    RelativeCase{"", "https://h/a/b?q#f", "https://h/a/b?q"},
                    RelativeCase{"//other:81/x", "https://h/a", "https://other:81/x"},
                    RelativeCase{"\\x\\y", "https://h/a", "https://h/x/y"},
                    RelativeCase{"/%2e%2E/x", "https://h/a", "https://h/x"},
                    RelativeCase{"http:x", "http://h/a/", "http://h/a/x"},
                    RelativeCase{"#top", "mailto:a@b.c", "mailto:a@b.c#top"},
                    RelativeCase{"/d:/x", "file:///C:/a/b", "file:///d:/x"},
                    RelativeCase{"x", "file:///C:/a/b", "file:///C:/a/x"},
                    RelativeCase{"..", "file:///C:/", "file:///C:/"},
                    RelativeCase{"https://x/", "mailto:a@b.c", "https://x/"}));

TEST(Url, RefusesMalformedAddresses) {
  for (const string_view input : {"",
                                  "   ",
                                  "app.velmora.se/login",
                                  "//app.velmora.se/",
                                  "http://",
                                  "https://:443/",
                                  "http://exa mple.com/",
                                  "http://a<b/",
                                  "http://%zz.com/",
                                  "http://a%00b/",
                                  "http://user@/",
                                  "https://[::1/",
                                  "https://[::1::2]/",
                                  "https://[1:2:3:4:5:6:7:8:9]/",
                                  "http://256.0.0.1/",
                                  "http://1.2.3.4.5/",
                                  "http://0x100000000/",
                                  "http://1.2.3.09/",
                                  "https://h:65536/",
                                  "https://h:8a/",
                                  "https://xn--a.ß/",
                                  "https://\xe2\x80\x8d.x/",
                                  "https://\xef\xbf\xbd.com/",
                                  "non-spec://a b/",
                                  "1http://h/",
                                  "mailto"}) {
    EXPECT_FALSE(Url::parse(input)) << '"' << input << '"';
  }
  const auto opaque_base = Url::parse("mailto:a@b.c");
  ASSERT_TRUE(opaque_base);
  EXPECT_FALSE(Url::parse("x", *opaque_base));
}

TEST(Url, InvalidUtf8IsReplacedThenPercentEncoded) {
  const auto url = Url::parse("https://h/a\xff\xc3(\xed\xa0\x80?\xf0\x9f#\xc0");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->pathname(), "/a%EF%BF%BD%EF%BF%BD(%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  EXPECT_EQ(url->query(), "%EF%BF%BD");
  EXPECT_EQ(url->fragment(), "%EF%BF%BD");
  // Decoding comes before tabs and newlines are removed: one inside a sequence breaks it.
  const auto broken = Url::parse("https://h/\xe2\t\x82\xac");
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->pathname(), "/%EF%BF%BD%EF%BF%BD%EF%BF%BD");
  // In a host, the replacement character is a disallowed code point.
  EXPECT_FALSE(Url::parse("https://a\xff.com/"));
  EXPECT_FALSE(Url::parse("https://a%ff.com/"));
}

TEST(Url, EveryByteAnywhereGivesAResultNotACrash) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    for (const std::string& input :
         {std::string("http://h") + c + "/", std::string("http://h/") + c,
          std::string("sc://") + c + "@h:1/" + c, std::string(1, c) + ":x",
          std::string("file:") + c + ":/" + c, std::string("http://[") + c + "]/"}) {
      if (const auto url = Url::parse(input)) {
        const auto again = Url::parse(url->href());
        ASSERT_TRUE(again) << url->href();
        EXPECT_EQ(again->href(), url->href());
      }
    }
  }
}

TEST(Url, VeryLongInputsParse) {
  const std::string long_path = "https://h/" + std::string(1 << 20, 'a');
  EXPECT_EQ(Url::parse(long_path)->pathname().size(), (1u << 20) + 1);
  std::string many_dots = "https://h";
  for (int i = 0; i < 100000; ++i) many_dots += "/..";
  EXPECT_EQ(Url::parse(many_dots)->href(), "https://h/");
  std::string long_host = "https://";
  for (int i = 0; i < 50000; ++i) long_host += "ab.";
  long_host += "se/";
  EXPECT_TRUE(Url::parse(long_host));
  std::string long_idn = "https://";
  for (int i = 0; i < 20000; ++i) long_idn += "\xc3\xa5.";  // "å."
  long_idn += "se/";
  EXPECT_TRUE(Url::parse(long_idn));
  EXPECT_FALSE(Url::parse("https://h:" + std::string(100000, '9') + "/"));
  EXPECT_EQ(Url::parse("https://h:" + std::string(100000, '0') + "8/")->port_number(), 8);
}

TEST(Url, EqualityComparesTheSerialization) {
  EXPECT_EQ(*Url::parse("HTTP://H:80/a/../b"), *Url::parse("http://h/b"));
  EXPECT_NE(*Url::parse("http://h/b?"), *Url::parse("http://h/b"));
}

}  // namespace
}  // namespace velmora
