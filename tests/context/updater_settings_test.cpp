/*
 * Tests how updater settings are read from JSON text and how their endpoints are checked at
 * start-up. `read_updater_settings` returns either the settings or an error string, and
 * `check_updater_endpoints` then accepts or rejects the settings it was given. Most cases wrap
 * their members around the build's public key with `with_key`, so the one required field is always
 * present. The tests compare the camelCase and kebab-case spellings of each key and pin exact
 * error messages. They also check that the first fault in text order is the one reported, and that
 * the built-in configuration reads back cleanly.
 */
#include "context/updater_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_config.h"
#include "context/app_config.h"

namespace velmora {
namespace {

// Copied once so every case can supply the required `pubkey` member with the build's real key.
const std::string kKey = std::string(config::kUpdatePublicKey);

std::string with_key(const std::string& members) {
  // The comma is added only for a non-empty list, so the result stays valid JSON: with_key("")
  // gives {"pubkey":"<key>"}, and with_key("\"a\":1") gives {"pubkey":"<key>","a":1}.
  return R"({"pubkey":")" + kKey + "\"" + (members.empty() ? "" : "," + members) + "}";
}

TEST(UpdaterSettings, BuiltInSettingsReadBack) {
  const AppConfig config = build_app_config();
  // The built-in configuration must hold an "updater" section, because the returned pointer is
  // dereferenced without a check.
  auto settings = read_updater_settings(*config.settings_of("updater"));
  ASSERT_TRUE(settings.has_value()) << settings.error();
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(settings->endpoints[0].href(), config::kUpdateEndpoint);
  EXPECT_EQ(settings->pubkey, config::kUpdatePublicKey);
  EXPECT_EQ(settings->pubkey.size(), 152u);
  ASSERT_TRUE(settings->windows.has_value());
  EXPECT_EQ(settings->windows->install_mode, InstallMode::Passive);
  EXPECT_TRUE(settings->windows->installer_args.empty());
  EXPECT_FALSE(settings->dangerous_insecure_transport_protocol);
  EXPECT_FALSE(settings->dangerous_accept_invalid_certs);
  EXPECT_FALSE(settings->dangerous_accept_invalid_hostnames);
  // With insecure transport off, the endpoint check at the end applies its https rule to the
  // built-in endpoint.
  EXPECT_FALSE(settings->require_signed_version);
  EXPECT_FALSE(settings->allow_downgrades);
  EXPECT_TRUE(check_updater_endpoints(*settings).has_value());
}

TEST(UpdaterSettings, OnlyThePublicKeyIsRequired) {
  auto settings = read_updater_settings(with_key(""));
  ASSERT_TRUE(settings.has_value()) << settings.error();
  EXPECT_TRUE(settings->endpoints.empty());
  // An absent `windows` object stays an empty optional rather than being filled with defaults.
  EXPECT_FALSE(settings->windows.has_value());
  EXPECT_TRUE(check_updater_endpoints(*settings).has_value());  // an empty list passes here
}

// Both key forms give the same settings; unknown keys change nothing.
TEST(UpdaterSettings, KeyFormsAndUnknownKeys) {
  struct Case {
    const char* a;
    const char* b;
  };
  // The last two cases show that repeated unknown keys such as "other" are not duplicate errors,
  // and that a key differing only in case ("AllowDowngrades") counts as unknown.
  const Case cases[] = {
      {R"("allowDowngrades":true)", R"("allow-downgrades":true)"},
      {R"("requireSignedVersion":true)", R"("require-signed-version":true)"},
      {R"("dangerousAcceptInvalidCerts":true)", R"("dangerous-accept-invalid-certs":true)"},
      {R"("dangerousAcceptInvalidHostnames":true)", R"("dangerous-accept-invalid-hostnames":true)"},
      {R"("dangerousInsecureTransportProtocol":true)",
       R"("dangerous-insecure-transport-protocol":true)"},
      {R"("windows":{"installMode":"quiet","installerArgs":["/S"]})",
       R"("windows":{"install-mode":"quiet","installer-args":["/S"]})"},
      {R"("allowDowngrades":true)", R"("allowDowngrades":true,"unknown":{"a":[1,{"b":null}]})"},
      {R"("windows":{"installMode":"basicUi"})",
       R"("windows":{"installMode":"basicUi","other":1,"other":2})"},
      {R"("allowDowngrades":true)", R"("AllowDowngrades":false,"allowDowngrades":true)"},
  };
  for (const auto& c : cases) {
    auto a = read_updater_settings(with_key(c.a));
    auto b = read_updater_settings(with_key(c.b));
    ASSERT_TRUE(a.has_value()) << c.a << ": " << a.error();
    ASSERT_TRUE(b.has_value()) << c.b << ": " << b.error();
    EXPECT_EQ(*a, *b) << c.b;
    EXPECT_NE(*a, *read_updater_settings(with_key(""))) << c.a;
  }
}

TEST(UpdaterSettings, ValuesAreRead) {
  // A plain http loopback endpoint reads without error here, because the scheme rule belongs to
  // `check_updater_endpoints`, not the reader.
  auto settings = read_updater_settings(with_key(
      R"("endpoints":["https://a.example/x.json","http://127.0.0.1:8080/latest.json"],)"
      R"("allow-downgrades":true,"windows":{"installMode":"basicUi","installerArgs":["a","b"]})"));
  ASSERT_TRUE(settings.has_value()) << settings.error();
  ASSERT_EQ(settings->endpoints.size(), 2u);
  EXPECT_EQ(settings->endpoints[1].href(), "http://127.0.0.1:8080/latest.json");
  EXPECT_TRUE(settings->allow_downgrades);
  EXPECT_EQ(settings->windows->install_mode, InstallMode::BasicUi);
  EXPECT_EQ(settings->windows->installer_args, (std::vector<std::string>{"a", "b"}));
}

TEST(UpdaterSettings, ReaderErrors) {
  struct Case {
    std::string json;
    std::string error;  // the whole message, or its start when it ends in "..."
  };
  const std::string k = R"("pubkey":")" + kKey + "\"";
  // Duplicate errors name the camelCase field even when the kebab form came first. Install-mode
  // variants match case-sensitively, so "Passive" is refused. A relative path is not a URL. The
  // last case, 100000 open brackets, gets its own depth message rather than a parse error.
  const Case cases[] = {
      {"{}", "missing field `pubkey`"},
      {R"({"endpoints":[]})", "missing field `pubkey`"},
      {R"({"pub-key":"x"})", "missing field `pubkey`"},
      {"{" + k + "," + k + "}", "duplicate field `pubkey`"},
      {"{" + k + R"(,"endpoints":[],"endpoints":[]})", "duplicate field `endpoints`"},
      {"{" + k + R"(,"allowDowngrades":true,"allow-downgrades":true})",
       "duplicate field `allowDowngrades`"},
      {"{" + k + R"(,"dangerous-accept-invalid-certs":true,"dangerousAcceptInvalidCerts":true})",
       "duplicate field `dangerousAcceptInvalidCerts`"},
      {"{" + k + R"(,"windows":{"installMode":"quiet","install-mode":"quiet"}})",
       "duplicate field `installMode`"},
      {"{" + k + R"(,"windows":{},"windows":{}})", "duplicate field `windows`"},
      {R"({"pubkey":7})", "invalid type for `pubkey`: a number, expected a string"},
      {"{" + k + R"(,"allowDowngrades":"true"})",
       "invalid type for `allowDowngrades`: a string, expected a boolean"},
      {"{" + k + R"(,"requireSignedVersion":1})",
       "invalid type for `requireSignedVersion`: a number, expected a boolean"},
      {"{" + k + R"(,"endpoints":"https://a.example/"})",
       "invalid type for `endpoints`: a string, expected an array of strings"},
      {"{" + k + R"(,"endpoints":[1]})",
       "invalid type for `endpoints`: a number, expected a string"},
      {"{" + k + R"(,"windows":[]})", "invalid type for `windows`: an array, expected an object"},
      {"{" + k + R"(,"windows":{"installerArgs":[null]}})",
       "invalid type for `installerArgs`: null, expected a string"},
      {"{" + k + R"(,"windows":{"installMode":"silent"}})",
       "unknown variant `silent`, expected one of `basicUi`, `quiet`, `passive`"},
      {"{" + k + R"(,"windows":{"installMode":"Passive"}})",
       "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`"},
      {"{" + k + R"(,"endpoints":["not a url"]})",
       "invalid value for `endpoints`: `not a url` is not a URL"},
      {"{" + k + R"(,"endpoints":["/latest.json"]})",
       "invalid value for `endpoints`: `/latest.json` is not a URL"},
      {"[]", "invalid type: an array, expected the updater settings object"},
      {"", "[json.exception.parse_error.101]..."},
      {"{" + k, "[json.exception.parse_error.101]..."},
      {"{" + k + "} trailing", "[json.exception.parse_error.101]..."},
      {std::string(100000, '['), "the JSON value is nested too deeply"},
  };
  for (const auto& c : cases) {
    auto settings = read_updater_settings(c.json);
    // The first 120 characters are enough to identify a case without printing the whole
    // 100000-character input.
    ASSERT_FALSE(settings.has_value()) << c.json.substr(0, 120);
    if (c.error.ends_with("...")) {
      // For "[json.exception.parse_error.101]...", dropping the last three characters leaves the
      // prefix the message must start with.
      EXPECT_TRUE(settings.error().starts_with(c.error.substr(0, c.error.size() - 3)))
          << settings.error();
    } else {
      EXPECT_EQ(settings.error(), c.error) << c.json.substr(0, 120);
    }
  }
}

// The first fault in the text is the one reported.
TEST(UpdaterSettings, FaultsAreReportedInTextOrder) {
  // The type fault in the first `pubkey` is reported although a duplicate follows, so fields are
  // checked as they are met, not duplicates first.
  EXPECT_EQ(read_updater_settings(R"({"pubkey":1,"pubkey":"x"})").error(),
            "invalid type for `pubkey`: a number, expected a string");
  EXPECT_EQ(read_updater_settings(R"({"pubkey":"x","pubkey":1})").error(),
            "duplicate field `pubkey`");
}

// The start-up check of the updater service: https only, unless insecure transport is allowed.
TEST(UpdaterSettings, EndpointsMustBeHttpsUnlessInsecureTransportIsAllowed) {
  struct Case {
    const char* members;
    bool accepted;
  };
  // One non-https entry rejects the whole list. "https+x" fails, so only the exact scheme passes,
  // and an explicit false flag acts as if it were absent.
  const Case cases[] = {
      {R"("endpoints":["https://dl.example/latest.json"])", true},
      {R"("endpoints":["http://dl.example/latest.json"])", false},
      {R"("endpoints":["https://dl.example/a","ftp://dl.example/b"])", false},
      {R"("endpoints":["HTTPS://dl.example/latest.json"])", true},  // schemes are lower-cased
      {R"("endpoints":["https+x://dl.example/latest.json"])", false},
      {R"("endpoints":["http://127.0.0.1/latest.json"],"dangerousInsecureTransportProtocol":true)",
       true},
      {R"("endpoints":["http://127.0.0.1/x"],"dangerous-insecure-transport-protocol":false)",
       false},
  };
  for (const auto& c : cases) {
    auto settings = read_updater_settings(with_key(c.members));
    ASSERT_TRUE(settings.has_value()) << c.members << ": " << settings.error();
    auto checked = check_updater_endpoints(*settings);
    EXPECT_EQ(checked.has_value(), c.accepted) << c.members;
    // Every rejection gives this same message, whichever endpoint caused it.
    if (!checked) {
      EXPECT_EQ(checked.error(),
                "The configured updater endpoint must use a secure protocol like `https`.");
    }
  }
}

}  // namespace
}  // namespace velmora
