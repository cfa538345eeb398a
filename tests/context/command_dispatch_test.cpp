// The command dispatcher: the effect of every kind of call, the order of its tests, and the
// bridge key.
#include "context/command_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_config.h"
#include "support/error_line.h"

namespace velmora {
namespace {

// The window service with its two commands, as the platform registers it.
class WindowServiceOnly : public CommandServices {
 public:
  // Answers as a registry holding only the window service, with two commands: any other service is
  // missing, and any other window command is missing. Each call bumps lookups, so tests can tell
  // whether dispatch reached the look-up at all.
  Lookup find(std::string_view service, std::string_view command) const override {
    ++lookups;
    if (service != "window") return Lookup::ServiceMissing;
    if (command == "start_dragging" || command == "internal_toggle_maximize") return Lookup::Found;
    return Lookup::CommandMissing;
  }
  // mutable because find is const yet must still count its calls.
  mutable int lookups = 0;
};

// Each test gets freshly built grants and a new random bridge key. A failure to build either one
// stops the test in SetUp.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink the programs install: the dropped call's line is read on standard error.
    set_error_line_sink(&write_error_line);
    auto built = build_access_grants();
    ASSERT_TRUE(built) << built.error().message;
    grants_ = std::move(*built);
    auto key = BridgeKey::generate();
    ASSERT_TRUE(key) << key.error().message;
    key_ = std::move(*key);
  }
  // Clearing the sink after each test keeps the next test from writing through it.
  void TearDown() override { set_error_line_sink(nullptr); }

  // "run" for a carried-out call, "drop" for no answer, else the refusal text.
  std::string outcome(std::string_view command, std::string_view page,
                      std::string_view window = "main") {
    // Every call presents the fixture's own key, so only the grants and the service look-up decide
    // the result.
    const CommandCall call{command, page, window, window, key_.text()};
    const auto result = dispatch_command(call, grants_, key_, services_);
    // Turns each of the three result alternatives into one string, so a table of expectations can
    // compare them.
    if (const auto* run = std::get_if<RunCommand>(&result)) {
      // A carried-out call must name at least one grant that permitted it.
      EXPECT_FALSE(run->grants.empty());
      return "run " + run->service + "|" + run->command;
    }
    if (std::holds_alternative<Dropped>(result)) return "drop";
    return std::get<Refusal>(result).message;
  }

  AccessGrants grants_;
  BridgeKey key_;
  WindowServiceOnly services_;
};

// Page addresses come from the build configuration, so these expectations follow whatever hosts
// this build uses.
const std::string kShellPage = std::string(config::kLocalOrigin) + "/index.html";
const std::string kAppPage = "https://" + std::string(config::kAppHost) + "/inbox";
const std::string kStartPage = "https://" + std::string(config::kStartHost) + "/";
const std::string kChallengePage = "https://" + std::string(config::kChallengeHost) + "/c";

TEST_F(DispatchTest, TableOfEffects) {
  struct Case {
    std::string page;
    std::string command;
    std::string expected;
  };
  const std::string drag = "plugin:window|start_dragging";
  const std::string toggle = "plugin:window|internal_toggle_maximize";
  const std::string dialog = "plugin:dialog|message";
  auto acl = [](const std::string& c) { return "Command " + c + " not allowed by ACL"; };
  // Shell pages, and the app and start hosts over https, may drag and toggle maximize, while the
  // dialog command is refused by the ACL everywhere. An unknown bare name is reported as not found
  // on a shell page but as an ACL refusal on a remote one. Every other origin, including
  // about:blank, data: and blob: pages, is refused.
  const Case cases[] = {
      // The shell's own pages.
      {kShellPage, drag, "run window|start_dragging"},
      {kShellPage, toggle, "run window|internal_toggle_maximize"},
      {kShellPage, dialog, acl(dialog)},
      {kShellPage, "foo", "Command foo not found"},
      {"velmora://localhost/welcome.html?x#y", drag, "run window|start_dragging"},
      // The portal's https pages.
      {kAppPage, drag, "run window|start_dragging"},
      {kStartPage, toggle, "run window|internal_toggle_maximize"},
      {kAppPage, dialog, acl(dialog)},
      {kAppPage, "foo", acl("foo")},
      // Any other page.
      {kChallengePage, drag, acl(drag)},
      {kChallengePage, toggle, acl(toggle)},
      {kChallengePage, dialog, acl(dialog)},
      {kChallengePage, "foo", acl("foo")},
      {"about:blank", drag, acl(drag)},
      {"data:text/html,x", toggle, acl(toggle)},
      {"blob:https://" + std::string(config::kAppHost) + "/0-1", drag, acl(drag)},
      {"https://example.org/", drag, acl(drag)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(c.command, c.page), c.expected) << c.page << " calls " << c.command;
  }
}

TEST_F(DispatchTest, AppHostOnlyOverHttpsWithAnyPortPathQueryAndFragment) {
  const std::string drag = "plugin:window|start_dragging";
  EXPECT_EQ(outcome(drag, kAppPage, "w3"), "run window|start_dragging");
  EXPECT_EQ(outcome(drag, "https://" + std::string(config::kAppHost) + ":8443/a/b?c=d#e", "w3"),
            "run window|start_dragging");
  EXPECT_EQ(outcome(drag, "http://" + std::string(config::kAppHost) + "/"),
            "Command plugin:window|start_dragging not allowed by ACL");
}

TEST_F(DispatchTest, GrantsAreTestedBeforeTheServiceLookUp) {
  // The grant check comes first, so a command with no grant is refused without a single call to
  // find.
  EXPECT_EQ(outcome("plugin:nosuch|thing", kShellPage),
            "Command plugin:nosuch|thing not allowed by ACL");
  EXPECT_EQ(services_.lookups, 0);
}

TEST_F(DispatchTest, ServiceLookUpAfterTheGrants) {
  // A grant for names the window service does not know shows the look-up's own refusals.
  const auto local_grant = grants_.allowed.begin()->second[0];
  for (const char* name : {"plugin:nosuch|thing", "plugin:window|fly|extra", "plugin:window"}) {
    grants_.allowed[name] = {local_grant};
  }
  EXPECT_EQ(outcome("plugin:nosuch|thing", kShellPage), "plugin nosuch not found");
  // With three segments, the expected text names only the second one, fly, as the missing command.
  EXPECT_EQ(outcome("plugin:window|fly|extra", kShellPage), "Command fly not found");
  // "plugin:window" has no command part, so the expected message has an empty name between two
  // spaces.
  EXPECT_EQ(outcome("plugin:window", kShellPage), "Command  not found");
}

TEST_F(DispatchTest, WrongKeyIsDroppedWithOneLineAndNoKey) {
  auto other = BridgeKey::generate();
  ASSERT_TRUE(other);
  ASSERT_NE(other->text(), key_.text());
  // Three wrong keys: another generated key, the empty string, and the right key with one digit
  // appended. Neither a different key nor a longer one that starts with the right key is accepted.
  for (const std::string& presented : {other->text(), std::string(), key_.text() + "0"}) {
    ::testing::internal::CaptureStderr();
    const CommandCall call{"plugin:window|start_dragging", kShellPage, "main", "main", presented};
    const auto result = dispatch_command(call, grants_, key_, services_);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::holds_alternative<Dropped>(result));
    // Each dropped call writes exactly one line, which names the mismatch.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("key did not match"), std::string::npos) << err;
    EXPECT_EQ(err.find(key_.text()), std::string::npos);
    // The empty key is skipped because find("") always matches at position 0.
    if (!presented.empty()) {
      EXPECT_EQ(err.find(presented), std::string::npos);
    }
  }
  // None of the three dropped calls reached the service look-up.
  EXPECT_EQ(services_.lookups, 0);
}

// Sixteen bytes at two lowercase hex digits each give 32 characters. Two keys differ, and each
// matches only its own text.
TEST(BridgeKey, SixteenRandomBytesAsHex) {
  auto a = BridgeKey::generate();
  auto b = BridgeKey::generate();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->text().size(), 32u);
  EXPECT_EQ(a->text().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a->text(), b->text());
  EXPECT_TRUE(a->matches(a->text()));
  EXPECT_FALSE(a->matches(b->text()));
}

// Local needs the shell's own scheme with host localhost, with or without a path. The same host
// under https, a different host under http, and an empty address all count as remote.
TEST(CallerOrigin, LocalOnlyForTheShellsOwnPages) {
  EXPECT_EQ(caller_origin_of("velmora://localhost/index.html"), CallerOrigin::Local);
  EXPECT_EQ(caller_origin_of("velmora://localhost"), CallerOrigin::Local);
  EXPECT_EQ(caller_origin_of("https://localhost/"), CallerOrigin::Remote);
  EXPECT_EQ(caller_origin_of("http://velmora.localhost/"), CallerOrigin::Remote);
  EXPECT_EQ(caller_origin_of("https://" + std::string(config::kAppHost) + "/"),
            CallerOrigin::Remote);
  EXPECT_EQ(caller_origin_of(""), CallerOrigin::Remote);
}

}  // namespace
}  // namespace velmora
