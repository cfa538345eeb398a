#include "context/app_config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "config/build_config.h"

namespace velmora {
namespace {

// Splits at each "; " and always keeps the remainder, so "a; b" gives {"a", "b"} and text without
// a separator gives one element, itself; a stray ";" or a doubled separator then shows up inside
// an element and fails the comparison below.
std::vector<std::string> split_directives(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find("; ", start)) != std::string::npos; start = at + 2) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

// Checks the security policy text built by security_policy_text and stored in build_app_config,
// and the per-service settings, which only the updater has and which are checked as JSON in the
// order they were built. The split helper turns the policy text into its directives so that their
// order and joins can be compared one by one.
TEST(SecurityPolicy, TenDirectivesInOrder) {
  const std::string text = security_policy_text();
  EXPECT_EQ(split_directives(text),
            (std::vector<std::string>{"default-src 'self'", "script-src 'self'", "style-src 'self'",
                                      "img-src 'self' data:", "font-src 'self'",
                                      "connect-src https://" + std::string(config::kAppHost),
                                      "object-src 'none'", "base-uri 'none'", "form-action 'none'",
                                      "frame-ancestors 'none'"}));
  // These guard the joins directly: no trailing separator and no empty directive between two ";".
  EXPECT_FALSE(text.ends_with(";"));
  EXPECT_FALSE(text.ends_with(" "));
  EXPECT_EQ(text.find(";;"), std::string::npos);
  // The config keeps the same text that security_policy_text gives, wrapped in a SecurityPolicy.
  EXPECT_EQ(build_app_config().app.security.policy, SecurityPolicy{text});
}

// With the default build settings the text is fixed; a change of the app host shows here.
TEST(SecurityPolicy, TextWithDefaultHost) {
  // The literal below holds only for that host, so any other build host skips the test instead of
  // failing it.
  if (config::kAppHost != "app.velmora.se") GTEST_SKIP() << "built with another app host";
  EXPECT_EQ(security_policy_text(),
            "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
            "font-src 'self'; connect-src https://app.velmora.se; object-src 'none'; "
            "base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
}

TEST(ServiceSettings, OnlyTheUpdaterHasSettings) {
  const AppConfig config = build_app_config();
  EXPECT_EQ(config.service_settings.size(), 1u);
  EXPECT_TRUE(config.settings_of("updater").has_value());
  // Lookup is by the exact service name: empty, differently cased or padded names find nothing.
  for (const char* other : {"", "Updater", "window-state", "dialog", "opener", "updater "}) {
    EXPECT_FALSE(config.settings_of(other).has_value()) << other;
  }
}

TEST(ServiceSettings, UpdaterObjectHoldsTheBuiltInValuesInBuildOrder) {
  const AppConfig config = build_app_config();
  const auto text = config.settings_of("updater");
  ASSERT_TRUE(text.has_value());
  // ordered_json keeps the keys in the order of the text, which a sorting JSON type would hide.
  const auto json = nlohmann::ordered_json::parse(*text);
  std::vector<std::string> keys;
  for (const auto& [key, _] : json.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  EXPECT_EQ(json["endpoints"], nlohmann::ordered_json::array({config::kUpdateEndpoint}));
  EXPECT_EQ(json["pubkey"], config::kUpdatePublicKey);
  EXPECT_EQ(json["windows"], nlohmann::ordered_json({{"installMode", "passive"}}));
}

}  // namespace
}  // namespace velmora
