// The update check against a real HTTPS server on 127.0.0.1.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/posix/fd.h"
#include "update_server.h"
#include "updater/updater.h"

namespace velmora::updater {
namespace {

using nlohmann::json;
using testing::Transport;
using testing::UpdateServer;

// Only for literal versions that are expected to parse, since `value()` is taken without a check.
SemVer version(std::string_view text) { return SemVer::parse(text).value(); }

// A manifest with a top-level `url` and `signature` and no `platforms`; as the manifest tests
// show, this flat pair is served for every platform key, so it is offered wherever the version is
// newer.
json flat_manifest(std::string_view v) {
  return {{"version", v}, {"url", "https://dl.example/flat.tar.gz"}, {"signature", "flat-sig"}};
}

// A route entry for the test server. A JSON string body is sent as its raw text, so `route(204,
// "")` gives an empty body and `route(200, "<html>")` sends text that is not JSON. Any other JSON
// value is sent as its `dump()`.
json route(int status, const json& body) {
  return {{"status", status}, {"body", body.is_string() ? body.get<std::string>() : body.dump()}};
}

// A TCP socket listening on a free port of 127.0.0.1 that never accepts; its port as text, empty
// when it could not be made.
struct SilentListener {
  // `fd` is created by its member initializer before this body runs, even though it is declared
  // below. If `socket()` failed, `bind` on the bad descriptor fails and `port` stays empty.
  SilentListener() {
    // Zero-initialised, so `sin_port` is 0 and the kernel picks a free port; `getsockname` then
    // reads back the port it chose.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Because the socket listens, the kernel completes TCP handshakes into the backlog of 4 even
    // though nothing ever calls `accept`, so a client connects and then hears nothing.
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(fd.get(), 4) != 0 ||
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    // The port is converted from network byte order before being turned into text.
    port = std::to_string(ntohs(address.sin_port));
  }
  posix::Fd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  std::string port;
};

class UpdateCheck : public ::testing::Test {
 protected:
  // One server serves the whole suite. If the certificates cannot be made, `https_` stays null and
  // `SetUp` skips every test.
  static void SetUpTestSuite() {
    dir_ = std::make_unique<testing::TestFolder>();
    if (!testing::make_test_certificates(dir_->path(), certificates_)) return;
    https_ = std::make_unique<UpdateServer>(dir_->path(), certificates_);
  }
  static void TearDownTestSuite() {
    // The server was given the folder's path, so it is stopped before the folder is removed.
    https_.reset();
    dir_.reset();
  }
  void SetUp() override {
    if (!https_ || !https_->running()) {
      GTEST_SKIP() << "the test update server could not be started (openssl or python3 missing)";
    }
  }

  // Settings whose endpoints are paths on the HTTPS server (or full URLs).
  static UpdaterSettings settings_for(const std::vector<std::string>& endpoints) {
    UpdaterSettings settings;
    settings.pubkey = "test-key";
    for (const auto& endpoint : endpoints) {
      // A leading "/" marks a path on the test server. Anything else, such as an unreachable
      // address or a plain-http base, is taken as a full URL. Placeholders such as `{{target}}`
      // must survive `Url::parse`, because they are only filled in at check time.
      const std::string text = endpoint.starts_with("/") ? https_->base() + endpoint : endpoint;
      settings.endpoints.push_back(Url::parse(text).value());
    }
    return settings;
  }

  // This is the default options argument of `check`, so every check trusts the test server's
  // certificate unless a caller passes options of its own, as `UpdaterOptions{}` does in the
  // certificate test.
  static UpdaterOptions trusting_test_ca(UpdaterOptions options = {}) {
    options.ca_file = certificates_.ca_file;
    return options;
  }

  // The result has three outcomes: an error, an empty optional meaning no update, or a
  // `PendingUpdate`. `start(...).value()` is not checked, so settings that `start` refuses must be
  // tried with `UpdaterService::start` directly, as the plain-http test does.
  static std::expected<std::optional<PendingUpdate>, UpdaterError> check(
      const UpdaterSettings& settings, std::string_view installed = "1.1.0",
      UpdaterOptions options = trusting_test_ca()) {
    auto updater = UpdaterService::start(settings).value().make_updater(version(installed),
                                                                        std::move(options));
    // A failure of `make_updater` is passed on as the check's own error.
    if (!updater) return std::unexpected(updater.error());
    return updater->check();
  }

  // The members are shared by all tests. Each test calls `set_routes` before it checks; the
  // request counts asserted below rely on that call starting a fresh request log.
  static inline std::unique_ptr<testing::TestFolder> dir_;
  static inline testing::TestCertificates certificates_;
  static inline std::unique_ptr<UpdateServer> https_;
};

TEST_F(UpdateCheck, PlaceholdersAreReplacedInPathAndQuery) {
  struct Row {
    std::string endpoint;
    std::string installed;
    std::string received;
  };
  // Expected paths assume a linux x86_64 host and a bundle type of "app".
  const std::vector<Row> rows = {
      {"/{{target}}/{{arch}}/{{current_version}}", "1.1.0", "/linux/x86_64/1.1.0"},
      {"/q?v={{current_version}}&kind={{bundle_type}}&t={{target}}-{{arch}}", "1.1.0",
       "/q?v=1.1.0&kind=app&t=linux-x86_64"},
      // "+" of the build metadata is encoded so that it does not read as a space.
      {"/b/{{current_version}}", "1.2.0-rc.1+5", "/b/1.2.0-rc.1%2B5"},
  };
  for (const auto& row : rows) {
    // Routes for all three rows are registered on every pass, and each answers 204, so every row
    // yields no update and only the recorded path is compared. The route key "/q" matches the
    // query row, but the recorded path keeps its query.
    https_->set_routes({{"/linux/x86_64/1.1.0", route(204, "")},
                        {"/q", route(204, "")},
                        {"/b/1.2.0-rc.1%2B5", route(204, "")}});
    const auto result = check(settings_for({row.endpoint}), row.installed);
    // `result.error()` is evaluated only when the assertion fails, so it never touches an absent
    // error.
    ASSERT_TRUE(result.has_value()) << row.endpoint << ": " << result.error().message;
    EXPECT_FALSE(result->has_value());
    const auto requests = https_->requests();
    ASSERT_EQ(requests.size(), 1u) << row.endpoint;
    EXPECT_EQ(requests[0].path, row.received);
  }
}

TEST_F(UpdateCheck, SendsAcceptUserAgentAndBasicAuthorization) {
  https_->set_routes({{"/latest.json", route(200, flat_manifest("1.2.0"))}});
  std::string endpoint = https_->base();
  // Credentials go into the URL's userinfo just before the host. "%40" is the percent-encoded "@",
  // which the check is expected to decode before building the Basic header.
  endpoint.insert(endpoint.find("127."), "updater:s%40cret@");
  const auto result = check(settings_for({endpoint + "/latest.json"}));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  const auto requests = https_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/latest.json");
  EXPECT_EQ(requests[0].headers.value("accept", ""), "application/json");
  EXPECT_EQ(requests[0].headers.value("user-agent", ""), updater_user_agent());
  EXPECT_TRUE(updater_user_agent().starts_with("velmora-updater/"));
  // Base64 of "updater:s@cret".
  EXPECT_EQ(requests[0].headers.value("authorization", ""), "Basic dXBkYXRlcjpzQGNyZXQ=");

  // An Accept header of the application's own stays as it is.
  https_->set_routes({{"/latest.json", route(200, flat_manifest("1.2.0"))}});
  // Without credentials in this endpoint, no `authorization` header is expected either.
  UpdaterOptions options = trusting_test_ca();
  options.headers.push_back({"accept", "application/vnd.velmora+json"});
  ASSERT_TRUE(check(settings_for({"/latest.json"}), "1.1.0", options).has_value());
  ASSERT_EQ(https_->requests().size(), 1u);
  EXPECT_EQ(https_->requests()[0].headers.value("accept", ""), "application/vnd.velmora+json");
  EXPECT_FALSE(https_->requests()[0].headers.contains("authorization"));
}

// Both the "-app" key and the bare platform key are present. The check's fallback order (see the
// fallback error text further down) tries "linux-x86_64-app" first, so s2 and app.tar.gz are the
// expected choice.
TEST_F(UpdateCheck, OffersAPendingUpdateFromTheManifest) {
  json manifest = {
      {"version", "v1.2.0+7"},
      {"notes", "Faster start"},
      {"pub_date", "2024-05-01T10:00:00.5+02:00"},
      {"platforms",
       {{"linux-x86_64", {{"url", "https://dl.example/x.tar.gz"}, {"signature", "s1"}}},
        {"linux-x86_64-app", {{"url", "https://dl.example/app.tar.gz"}, {"signature", "s2"}}}}}};
  https_->set_routes({{"/latest.json", route(200, manifest)}});
  UpdaterSettings settings = settings_for({"/latest.json"});
  const auto result = check(settings);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_TRUE(result->has_value());
  const PendingUpdate& update = **result;
  // The leading "v" is dropped, but the build metadata "+7" is kept.
  EXPECT_EQ(update.version, "1.2.0+7");
  EXPECT_EQ(update.current_version, "1.1.0");
  EXPECT_EQ(update.download_url.href(), "https://dl.example/app.tar.gz");
  EXPECT_EQ(update.signature, "s2");
  EXPECT_EQ(update.notes, "Faster start");
  ASSERT_TRUE(update.pub_date.has_value());
  // The "+02:00" offset of `pub_date` is kept as 120 minutes.
  EXPECT_EQ(update.pub_date->offset, std::chrono::minutes(120));
  EXPECT_EQ(update.target, "linux");
  std::error_code ignored;
  // The install location is the directory of the running test binary, read through /proc/self/exe.
  EXPECT_EQ(update.install_location,
            std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path());
  EXPECT_EQ(json::parse(update.manifest_json), manifest);
  EXPECT_EQ(update.settings, settings);
  EXPECT_EQ(update.request.ca_file, certificates_.ca_file);
  // The Accept header is sent (see the previous test) but not stored as a caller header.
  EXPECT_TRUE(update.request.headers.empty());  // the Accept header is the check's own
}

// Table of multi-endpoint outcomes. A 5xx answer, an unreachable endpoint or an invalid manifest
// moves on to the next endpoint. A 204, a body that is not JSON or a truncated body ends the check
// at once. When nothing yields a manifest, a network or manifest failure is reported over a bare
// status skip, and `NoRelease` appears only when every endpoint was merely skipped by status.
TEST_F(UpdateCheck, EndpointOutcomesFollowTheStatusRules) {
  // Connections to this port are expected to fail, so the endpoint counts as unreachable and never
  // shows up in the server's request log.
  const std::string unreachable = "https://127.0.0.1:" + std::to_string(testing::closed_port());
  const json valid = flat_manifest("1.2.0");
  const json invalid = {{"version", "1.2.0"}};  // no url
  struct Row {
    std::string name;
    json routes;
    std::vector<std::string> endpoints;
    std::optional<UpdaterErrorKind> error;  // else an offer, or no update
    bool offered;
    std::vector<std::string> asked;
  };
  const std::vector<Row> rows = {
      {"500 then 200",
       {{"/a", route(500, "")}, {"/b", route(200, valid)}},
       {"/a", "/b"},
       std::nullopt,
       true,
       {"/a", "/b"}},
      {"unreachable then 404",
       {},
       {unreachable + "/a", "/b"},
       UpdaterErrorKind::Network,
       false,
       {"/b"}},
      {"204 ends the check",
       {{"/a", route(204, "")}, {"/b", route(200, valid)}},
       {"/a", "/b"},
       std::nullopt,
       false,
       {"/a"}},
      {"204 after a failure",
       {{"/b", route(204, "")}},
       {unreachable + "/a", "/b"},
       std::nullopt,
       false,
       {"/b"}},
      {"not JSON ends the check",
       {{"/a", route(200, "<html>")}, {"/b", route(200, valid)}},
       {"/a", "/b"},
       UpdaterErrorKind::Decode,
       false,
       {"/a"}},
      {"body cut short",
       {{"/a", {{"status", 200}, {"body", "{}"}, {"truncate", true}}}},
       {"/a", "/b"},
       UpdaterErrorKind::Decode,
       false,
       {"/a"}},
      {"invalid manifest then valid",
       {{"/a", route(200, invalid)}, {"/b", route(200, valid)}},
       {"/a", "/b"},
       std::nullopt,
       true,
       {"/a", "/b"}},
      {"invalid manifest then 404",
       {{"/a", route(200, invalid)}},
       {"/a", "/b"},
       UpdaterErrorKind::Manifest,
       false,
       {"/a", "/b"}},
      {"all skipped",
       {{"/a", route(500, "")}},
       {"/a", "/b"},
       UpdaterErrorKind::NoRelease,
       false,
       {"/a", "/b"}},
      {"stops at the first manifest",
       {{"/a", route(200, valid)}},
       {"/a", "/b"},
       std::nullopt,
       true,
       {"/a"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A row whose routes are written as `{}` holds a null json, so it is turned into an empty
    // route object.
    https_->set_routes(row.routes.is_null() ? json::object() : row.routes);
    const auto result = check(settings_for(row.endpoints));
    if (row.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().kind, *row.error) << result.error().message;
    } else {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(result->has_value(), row.offered);
    }
    // Unreachable endpoints never reach the server, which is why "/a" is absent from those rows'
    // `asked` lists.
    std::vector<std::string> asked;
    for (const auto& request : https_->requests()) asked.push_back(request.path);
    EXPECT_EQ(asked, row.asked);
  }
}

TEST_F(UpdateCheck, MessagesOfTheCheckItself) {
  https_->set_routes({{"/a", route(404, "")}});
  auto result = check(settings_for({"/a"}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "Could not fetch a valid release JSON from the remote (HTTP status 404)");

  // `version` and `signature` are present but `url` is not, which gives the manifest reader's url
  // error.
  https_->set_routes({{"/a", route(200, {{"version", "1.2.0"}, {"signature", "s"}})}});
  result = check(settings_for({"/a"}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "the `url` field was not set on the updater response");

  // A transfer that fails says its cause once: the transfer's detail, not the code's text too.
  const std::string port = std::to_string(testing::closed_port());
  result = check(settings_for({"https://127.0.0.1:" + port + "/x.json"}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::Network);
  const std::string& cause = result.error().message;
  EXPECT_TRUE(cause.starts_with("Failed to connect to 127.0.0.1 port " + port)) << cause;
  const std::string code_text = "Couldn't connect to server";
  // `find` equals `rfind` only when the text occurs at most once; both are `npos` if it does not
  // occur at all.
  EXPECT_EQ(cause.find(code_text), cause.rfind(code_text)) << cause;
}

// Each row reduces its result to one string: any `Manifest` error becomes "error", other errors
// keep their message, and an offer is written with its version and download URL.
TEST_F(UpdateCheck, VersionDecisionAndPlatformEntry) {
  const auto platforms = [](std::string_view v, std::string_view key) {
    return json{
        {"version", v},
        {"platforms", {{key, {{"url", "https://dl.example/p.tar.gz"}, {"signature", "p"}}}}}};
  };
  struct Row {
    std::string name;
    json manifest;
    std::string installed;
    bool allow_downgrades;
    std::string outcome;  // "offer <version> <url>", "none" or the error text
  };
  const std::string fallback =
      "None of the fallback platforms `[\"linux-x86_64-app\", \"linux-x86_64\"]` were found in "
      "the response `platforms` object";
  // Notable rows: "1.1.0+1" counts as newer than "1.1.0", while "1.1.0-beta" does not. An equal
  // version with no entry for this platform gives "none", not the fallback error, so the version
  // is decided before the platform entry is looked up. Allowing downgrades still offers nothing
  // for an equal version.
  const std::vector<Row> rows = {
      {"one leading v", flat_manifest("v1.2.0"), "1.1.0", false,
       "offer 1.2.0 https://dl.example/flat.tar.gz"},
      {"two leading v", flat_manifest("vv1.2.0"), "1.1.0", false,
       "offer 1.2.0 https://dl.example/flat.tar.gz"},
      {"capital V", flat_manifest("V1.2.0"), "1.1.0", false, "error"},
      {"equal version", flat_manifest("1.1.0"), "1.1.0", false, "none"},
      {"equal version, no entry", platforms("1.1.0", "linux-aarch64"), "1.1.0", false, "none"},
      {"older version", flat_manifest("1.0.9"), "1.1.0", false, "none"},
      {"build metadata", flat_manifest("1.1.0+1"), "1.1.0", false,
       "offer 1.1.0+1 https://dl.example/flat.tar.gz"},
      {"pre-release", flat_manifest("1.1.0-beta"), "1.1.0", false, "none"},
      {"downgrade allowed", flat_manifest("1.0.0"), "1.1.0", true,
       "offer 1.0.0 https://dl.example/flat.tar.gz"},
      {"downgrade allowed, same", flat_manifest("1.1.0"), "1.1.0", true, "none"},
      {"second platform key", platforms("1.2.0", "linux-x86_64"), "1.1.0", false,
       "offer 1.2.0 https://dl.example/p.tar.gz"},
      {"no key for this platform", platforms("1.2.0", "linux-aarch64"), "1.1.0", false, fallback},
      {"keys are case-sensitive", platforms("1.2.0", "Linux-x86_64"), "1.1.0", false, fallback},
      {"platforms win over flat url",
       [&] {
         // Both the platform entry and a flat pair are present; the platform entry must win.
         json m = platforms("1.2.0", "linux-x86_64-app");
         m["url"] = "https://dl.example/flat.tar.gz";
         m["signature"] = "flat";
         return m;
       }(),
       "1.1.0", false, "offer 1.2.0 https://dl.example/p.tar.gz"},
      {"unknown key ignored",
       [] {
         json m = flat_manifest("1.2.0");
         m["channel"] = {{"any", 1}};
         return m;
       }(),
       "1.1.0", false, "offer 1.2.0 https://dl.example/flat.tar.gz"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    https_->set_routes({{"/latest.json", route(200, row.manifest)}});
    UpdaterSettings settings = settings_for({"/latest.json"});
    settings.allow_downgrades = row.allow_downgrades;
    const auto result = check(settings, row.installed);
    std::string outcome;
    if (!result) {
      outcome =
          result.error().kind == UpdaterErrorKind::Manifest ? "error" : result.error().message;
    } else if (!result->has_value()) {
      outcome = "none";
    } else {
      // The PendingUpdate's `version` is compared as text, so "v1.2.0" and "vv1.2.0" must both
      // come out as "1.2.0".
      outcome = "offer " + (*result)->version + " " + (*result)->download_url.href();
    }
    EXPECT_EQ(outcome, row.outcome);
  }
}

// With a `target` override, only that key is looked up. There is no "-app" or bare-platform
// fallback, so "other" fails even though a "linux-x86_64" entry exists.
TEST_F(UpdateCheck, TargetOverrideIsTheOnlyKey) {
  https_->set_routes(
      {{"/latest.json",
        route(200, {{"version", "1.2.0"},
                    {"platforms",
                     {{"linux-x86_64", {{"url", "https://dl.example/p"}, {"signature", "p"}}},
                      {"custom", {{"url", "https://dl.example/c"}, {"signature", "c"}}}}}})}});
  UpdaterOptions options = trusting_test_ca();
  options.target = "custom";
  auto result = check(settings_for({"/latest.json"}), "1.1.0", options);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->download_url.href(), "https://dl.example/c");
  EXPECT_EQ((*result)->target, "custom");

  options.target = "other";
  result = check(settings_for({"/latest.json"}), "1.1.0", options);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message,
            "the platform `other` was not found in the response `platforms` object");

  // A URL that no longer parses once the placeholders are set ends the check at once.
  https_->set_routes({{"/latest.json", route(200, flat_manifest("1.2.0"))}});
  // A space in the target puts an invalid host into the first endpoint's URL. The check stops
  // there with `InvalidUrl`, without trying the valid second endpoint, so the server sees no
  // request.
  options.target = "a b";
  result = check(settings_for({"https://{{target}}.example/latest.json", "/latest.json"}), "1.1.0",
                 options);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::InvalidUrl);
  EXPECT_TRUE(https_->requests().empty());
}

TEST_F(UpdateCheck, CertificatesAreVerified) {
  https_->set_routes({{"/latest.json", route(200, flat_manifest("1.2.0"))}});
  // Without the test CA the server's certificate is not trusted.
  auto result = check(settings_for({"/latest.json"}), "1.1.0", UpdaterOptions{});
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::Network);
  EXPECT_TRUE(https_->requests().empty());

  UpdaterSettings settings = settings_for({"/latest.json"});
  // Accepting invalid certificates lets the same check succeed without the CA file.
  settings.dangerous_accept_invalid_certs = true;
  result = check(settings, "1.1.0", UpdaterOptions{});
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(result->has_value());
}

TEST_F(UpdateCheck, PlainHttpEndpointNeedsTheInsecureSwitch) {
  UpdaterSettings settings = settings_for({https_->base(Transport::PlainHttp) + "/latest.json"});
  // `start` itself refuses the plain-http endpoint, so this goes around the `check` helper, which
  // would call `value()` on the refusal.
  const auto refused = UpdaterService::start(settings);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "The configured updater endpoint must use a secure protocol like `https`.");

  settings.dangerous_insecure_transport_protocol = true;
  https_->set_routes({{"/latest.json", route(200, flat_manifest("1.2.0"))}});
  const auto result = check(settings);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_TRUE(result->has_value());
  EXPECT_EQ(https_->requests().size(), 1u);
}

}  // namespace
}  // namespace velmora::updater

namespace velmora::updater {
namespace {

// An https endpoint cannot redirect the check to plain http unless plain http is allowed.
TEST_F(UpdateCheck, RedirectsStayOnHttpsUnlessPlainHttpIsAllowed) {
  // The https endpoint answers 302 with a Location on the plain-http side of the same server.
  const std::string plain = https_->base(Transport::PlainHttp) + "/plain.json";
  https_->set_routes(
      {{"/latest.json", {{"status", 302}, {"body", ""}, {"headers", {{"Location", plain}}}}},
       {"/plain.json", route(200, flat_manifest("1.2.0"))}});
  auto refused = check(settings_for({"/latest.json"}));
  ASSERT_FALSE(refused.has_value());
  // Only the https request is recorded; the redirect to http was refused rather than followed.
  EXPECT_EQ(https_->requests().size(), 1u);  // the plain-http answer was never asked for

  UpdaterSettings settings = settings_for({"/latest.json"});
  settings.dangerous_insecure_transport_protocol = true;
  // The routes are set again so the request log starts fresh for the allowed case.
  https_->set_routes(
      {{"/latest.json", {{"status", 302}, {"body", ""}, {"headers", {{"Location", plain}}}}},
       {"/plain.json", route(200, flat_manifest("1.2.0"))}});
  auto followed = check(settings);
  ASSERT_TRUE(followed.has_value()) << followed.error().message;
  EXPECT_TRUE(followed->has_value());
}

}  // namespace
}  // namespace velmora::updater

namespace velmora::updater {
namespace {

// A server that never ends, bloats or stalls its answer cannot hold the check or fill the
// memory: each ends with its error within the limits.
TEST_F(UpdateCheck, HostileAnswersEndWithinTheLimits) {
  // The command writes an opening `{"notes":"` followed by 64 MiB of the letter a, with no closing
  // quote or brace, so the JSON never completes and only the size limit can end the read.
  const std::filesystem::path bomb = dir_->path() / "bomb.json.gz";
  // 64 MiB of JSON-looking text in about 64 KiB of gzip.
  ASSERT_EQ(
      std::system(("(printf '{\"notes\":\"'; head -c 64M /dev/zero | tr '\\0' a) | gzip -1 > '" +
                   bomb.string() + "'")
                      .c_str()),
      0);
  const std::string manifest = flat_manifest("1.2.0").dump();
  struct Row {
    std::string name;
    json route;
    std::string error;
  };
  // The last two fields of each row are the test server's route options for an endless body, a
  // file body and a stall at a given point. The gzip row is sent with Content-Encoding gzip, so
  // the limit is expected to apply to the decoded bytes.
  const std::vector<Row> rows = {
      {"a manifest without end", {{"body", manifest}, {"endless", true}}, "larger than the limit"},
      {"a gzip bomb",
       {{"file", bomb.string()}, {"headers", {{"Content-Encoding", "gzip"}}}},
       "larger than the limit of 1048576 bytes"},
      {"silence after the headers", {{"body", manifest}, {"stall", "headers"}}, "too slow"},
      {"silence in the body", {{"body", manifest}, {"stall", "body"}}, "too slow"},
  };
  UpdaterOptions options = trusting_test_ca();
  // A transfer slower than 1 byte per second for 2 seconds is ended, so each stall finishes in
  // about 2 seconds, well inside the 20-second bound. Fields not named keep their defaults.
  options.limits = {.connect_timeout = std::chrono::seconds(5),
                    .low_speed_bytes = 1,
                    .low_speed_time = std::chrono::seconds(2)};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    https_->set_routes({{"/latest.json", row.route}});
    const auto start = std::chrono::steady_clock::now();
    const auto result = check(settings_for({"/latest.json"}), "1.1.0", options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_FALSE(result.has_value());
    // Every row, stalls included, is expected to end with a `Decode` error rather than a `Network`
    // one.
    EXPECT_EQ(result.error().kind, UpdaterErrorKind::Decode);
    EXPECT_NE(result.error().message.find(row.error), std::string::npos) << result.error().message;
  }

  // A server that takes the connection and never answers the TLS greeting: the connect
  // time-out.
  const SilentListener silent;
  // An empty port means the listener could not be set up.
  ASSERT_FALSE(silent.port.empty());
  // Low-speed time is raised to 30 seconds so that the 1-second connect time-out, and not the
  // low-speed rule, ends the stalled TLS handshake inside the 20-second bound.
  options.limits.connect_timeout = std::chrono::seconds(1);
  options.limits.low_speed_time = std::chrono::seconds(30);
  const auto start = std::chrono::steady_clock::now();
  const auto result =
      check(settings_for({"https://127.0.0.1:" + silent.port + "/x.json"}), "1.1.0", options);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, UpdaterErrorKind::Network);
  const std::string& cause = result.error().message;  // curl's detail: "SSL connection timeout"
  EXPECT_TRUE(cause.find("timeout") != std::string::npos ||
              cause.find("timed out") != std::string::npos)
      << cause;
}

// The archive is held to the endpoints' rule: an http download address is refused unless plain
// http is allowed.
TEST_F(UpdateCheck, TheDownloadAddressMustBeHttps) {
  json manifest = flat_manifest("1.2.0");
  // A plain-http `url` in an otherwise valid manifest served over https.
  manifest["url"] = "http://dl.example/velmora.tar.gz";
  https_->set_routes({{"/latest.json", route(200, manifest)}});
  const auto refused = check(settings_for({"/latest.json"}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, UpdaterErrorKind::InsecureDownload);
  EXPECT_EQ(refused.error().message,
            "The update's download address must use a secure protocol like `https`.");

  UpdaterSettings settings = settings_for({"/latest.json"});
  settings.dangerous_insecure_transport_protocol = true;
  // The routes from above are still in place, so the same manifest is fetched again.
  const auto allowed = check(settings);
  ASSERT_TRUE(allowed.has_value()) << allowed.error().message;
  ASSERT_TRUE(allowed->has_value());
  // With plain http allowed, the http address is offered unchanged.
  EXPECT_EQ((*allowed)->download_url.href(), "http://dl.example/velmora.tar.gz");
}

}  // namespace
}  // namespace velmora::updater
