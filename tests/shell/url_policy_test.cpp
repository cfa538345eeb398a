#include "shell/url_policy.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora {
namespace {

enum class Kind { Allow, Welcome, Rewrite, External, Block };

struct PolicyCase {
  std::string_view name;
  std::string_view address;
  Kind kind;
  // For Rewrite: the new address; for External: the address handed on (a copy of the input).
  std::string_view target = "";
};

// Test listings show the case by its name.
void PrintTo(const PolicyCase& c, std::ostream* out) { *out << c.name; }

Kind kind_of(const UrlVerdict& verdict) { return static_cast<Kind>(verdict.index()); }

class UrlPolicy : public testing::TestWithParam<PolicyCase> {};

TEST_P(UrlPolicy, GivesTheVerdict) {
  const PolicyCase& c = GetParam();
  auto url = Url::parse(c.address);
  ASSERT_TRUE(url) << c.address;
  const UrlVerdict verdict = classify_url(*url);
  ASSERT_EQ(kind_of(verdict), c.kind) << c.address;
  if (const auto* rewrite = std::get_if<verdict::Rewrite>(&verdict)) {
    EXPECT_EQ(rewrite->url.href(), c.target);
  }
  if (const auto* external = std::get_if<verdict::External>(&verdict)) {
    EXPECT_EQ(external->url, *url);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Verdicts, UrlPolicy, testing::Values(
  // The sign-in page of the app host becomes the welcome panel; nothing else on it does.
  PolicyCase{"login_no_query", "https://app.velmora.se/login", Kind::Welcome},
  PolicyCase{"login_empty_query", "https://app.velmora.se/login?", Kind::Welcome},
  PolicyCase{"login_fragment", "https://app.velmora.se/login#top", Kind::Welcome},
  PolicyCase{"login_desktop_probe", "https://app.velmora.se/login?app=desktop", Kind::Allow},
  PolicyCase{"login_trailing_slash", "https://app.velmora.se/login/", Kind::Allow},
  PolicyCase{"login_capitals", "https://app.velmora.se/LOGIN", Kind::Allow},
  PolicyCase{"app_host_page", "https://app.velmora.se/inbox?id=4#m", Kind::Allow},
  PolicyCase{"app_host_capital_host", "https://APP.Velmora.SE/x", Kind::Allow},
  // Plain http on the app host is moved to https, even the sign-in page.
  PolicyCase{"app_http_login", "http://app.velmora.se/login", Kind::Rewrite,
             "https://app.velmora.se/login"},
  PolicyCase{"app_http_credentials_port", "http://u:p@app.velmora.se:8080/a/b?q=1#f",
             Kind::Rewrite, "https://app.velmora.se/a/b?q=1#f"},
  // The legacy host and tenant sub-domains are rewritten with path, query and fragment.
  PolicyCase{"legacy_https", "https://portal.velmora.com/x/y?z#w", Kind::Rewrite,
             "https://app.velmora.se/x/y?z#w"},
  PolicyCase{"legacy_http", "http://portal.velmora.com/", Kind::Rewrite,
             "https://app.velmora.se/"},
  PolicyCase{"tenant_https", "https://acme.velmora.se/start?x=1", Kind::Rewrite,
             "https://app.velmora.se/start?x=1"},
  PolicyCase{"tenant_http_port", "http://acme.velmora.se:81/", Kind::Rewrite,
             "https://app.velmora.se/"},
  PolicyCase{"two_labels_deep", "https://a.b.velmora.se/", Kind::External},
  PolicyCase{"label_start_http", "http://start.velmora.se/", Kind::External},
  PolicyCase{"label_live", "https://live.velmora.se/", Kind::External},
  PolicyCase{"label_dl", "https://dl.velmora.se/latest.json", Kind::External},
  PolicyCase{"label_www", "https://www.velmora.se/", Kind::External},
  PolicyCase{"bare_domain", "https://velmora.se/", Kind::External},
  PolicyCase{"lookalike_domain", "https://evilvelmora.se/", Kind::External},
  // The start host and the challenge host stay in the window over https only.
  PolicyCase{"start_https", "https://start.velmora.se/signup", Kind::Allow},
  PolicyCase{"challenge_https", "https://challenge.velmora.net/c", Kind::Allow},
  PolicyCase{"challenge_http", "http://challenge.velmora.net/c", Kind::External},
  // Local hosts stay over either scheme with any port; a loopback number does not.
  PolicyCase{"localhost_http_port", "http://localhost:8080/page", Kind::Allow},
  PolicyCase{"localhost_https", "https://localhost/", Kind::Allow},
  PolicyCase{"own_local_host_name", "http://velmora.localhost/", Kind::Allow},
  PolicyCase{"loopback_number", "http://127.0.0.1:8080/", Kind::External},
  // Allowed hosts with ports or credentials load unchanged.
  PolicyCase{"app_port_credentials", "https://u:p@app.velmora.se:444/x", Kind::Allow},
  // Schemes.
  PolicyCase{"own_scheme", "velmora://localhost/index.html#welcome", Kind::Allow},
  PolicyCase{"own_scheme_other_host", "velmora://elsewhere/x", Kind::Allow},
  PolicyCase{"about_blank", "about:blank", Kind::Allow},
  PolicyCase{"data", "data:text/html,hi", Kind::Allow},
  PolicyCase{"blob", "blob:https://app.velmora.se/1234", Kind::Allow},
  PolicyCase{"mailto", "mailto:support@velmora.se", Kind::External},
  PolicyCase{"tel", "tel:+46701234567", Kind::External},
  PolicyCase{"sms", "sms:+46701234567", Kind::External},
  PolicyCase{"file", "file:///etc/passwd", Kind::Block},
  PolicyCase{"ftp", "ftp://velmora.se/", Kind::Block},
  PolicyCase{"ws", "ws://app.velmora.se/socket", Kind::Block},
  PolicyCase{"wss", "wss://app.velmora.se/socket", Kind::Block},
  PolicyCase{"javascript", "javascript:alert(1)", Kind::Block},
  PolicyCase{"other_site", "https://example.org/", Kind::External}
), [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The rewritten sign-in page, judged again, is the welcome panel.
TEST(UrlPolicyRewrite, RewrittenLoginIsWelcomeWhenJudgedAgain) {
  auto url = Url::parse("http://app.velmora.se/login");
  ASSERT_TRUE(url);
  const UrlVerdict first = classify_url(*url);
  const auto* rewrite = std::get_if<verdict::Rewrite>(&first);
  ASSERT_NE(rewrite, nullptr);
  EXPECT_TRUE(std::holds_alternative<verdict::Welcome>(classify_url(rewrite->url)));
}

TEST(UrlPolicyRewrite, DropsPortAndCredentials) {
  auto url = Url::parse("http://user:secret@portal.velmora.com:8443/p?q#f");
  ASSERT_TRUE(url);
  const auto rewritten = rewrite_to_app_host(*url);
  ASSERT_TRUE(rewritten);
  EXPECT_EQ(rewritten->scheme(), "https");
  EXPECT_EQ(rewritten->hostname(), "app.velmora.se");
  EXPECT_FALSE(rewritten->port_number());
  EXPECT_EQ(rewritten->username(), "");
  EXPECT_EQ(rewritten->password(), "");
  EXPECT_EQ(rewritten->pathname(), "/p");
  EXPECT_EQ(rewritten->query(), "q");
  EXPECT_EQ(rewritten->fragment(), "f");
}

// A URL that cannot have a host cannot be moved to the app host: no result.
TEST(UrlPolicyRewrite, RefusedForOpaquePaths) {
  auto url = Url::parse("mailto:someone@velmora.se");
  ASSERT_TRUE(url);
  EXPECT_FALSE(rewrite_to_app_host(*url));
}

}  // namespace
}  // namespace velmora
