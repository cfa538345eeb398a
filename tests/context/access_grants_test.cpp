// The access grants as built and the access test.
#include "context/access_grants.h"

#include <gtest/gtest.h>

#include <string>

#include "config/build_config.h"
#include "context/app_context.h"
#include "fake_assets.h"

namespace velmora {
namespace {

const std::string kApp(config::kAppHost);
const std::string kStart(config::kStartHost);

class AccessGrantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto built = build_access_grants();
    ASSERT_TRUE(built) << built.error().message;
    grants_ = std::move(*built);
  }
  AccessGrants grants_;
};

TEST_F(AccessGrantsTest, HoldsTwoCommandsWithThreeGrantsInOrder) {
  ASSERT_EQ(grants_.allowed.size(), 2u);
  auto it = grants_.allowed.begin();
  EXPECT_EQ(it->first, kToggleMaximizeCommand);
  EXPECT_EQ(std::next(it)->first, kStartDraggingCommand);
  for (const auto& [command, list] : grants_.allowed) {
    ASSERT_EQ(list.size(), 3u) << command;
    EXPECT_TRUE(list[0].origin.is_local());
    const std::string expected[] = {"https://" + kApp + "/*", "https://" + kStart + "/*"};
    for (int i = 0; i < 2; ++i) {
      const auto* remote = std::get_if<GrantOrigin::Remote>(&list[i + 1].origin.value);
      ASSERT_NE(remote, nullptr);
      EXPECT_EQ(remote->pattern_text, expected[i]);
    }
    for (const auto& grant : list) {
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].text(), "*");
      EXPECT_TRUE(grant.webview_patterns.empty());
      EXPECT_FALSE(grant.scope);
    }
  }
  EXPECT_TRUE(grants_.denied.empty());
  EXPECT_TRUE(grants_.scopes.empty());
  EXPECT_TRUE(grants_.global_scopes.empty());
  EXPECT_EQ(grants_.own_command_acl, OwnCommandAcl::Off);
}

TEST_F(AccessGrantsTest, TwoBuildsAreEqual) {
  auto again = build_access_grants();
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, grants_);
}

TEST_F(AccessGrantsTest, TheContextHoldsTheBuiltGrants) {
  auto context = build_app_context(velmora::testing::start_page_assets());
  ASSERT_TRUE(context) << context.error().report;
  EXPECT_EQ(context->access_grants, grants_);
}

TEST_F(AccessGrantsTest, RemoteGrantsAdmitAnyPortPathQueryAndFragmentOfTheirHost) {
  struct Case {
    std::string address;
    bool admitted;
  };
  const Case cases[] = {
      {"https://" + kApp + "/", true},
      {"https://" + kApp, true},
      {"https://" + kApp + ":8443/deep/path?q=1&r=2#frag", true},
      {"https://user:pw@" + kStart + "/x", true},
      {"http://" + kApp + "/", false},
      {"wss://" + kApp + "/", false},
      {"https://" + std::string(config::kChallengeHost) + "/", false},
      {"https://evil" + kApp + "/", false},
      {"https://" + kApp + ".evil.example/", false},
      {"about:blank", false},
      {"data:text/html,hi", false},
      {"not an address", false},
  };
  for (const auto& c : cases) {
    const auto kept = check_command_access(grants_, kStartDraggingCommand, c.address,
                                           CallerOrigin::Remote, "main", "w3");
    EXPECT_EQ(kept.has_value(), c.admitted) << c.address;
    if (kept) {
      EXPECT_EQ(kept->size(), 1u) << c.address;
    }
  }
}

TEST_F(AccessGrantsTest, LocalCallersPassOnlyTheLocalGrant) {
  const auto kept = check_command_access(grants_, kToggleMaximizeCommand,
                                         std::string(config::kLocalOrigin) + "/index.html",
                                         CallerOrigin::Local, "main", "main");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->size(), 1u);
  EXPECT_TRUE((*kept)[0].origin.is_local());
  EXPECT_FALSE(check_command_access(grants_, "plugin:dialog|message", "velmora://localhost/",
                                    CallerOrigin::Local, "main", "main"));
}

TEST_F(AccessGrantsTest, LabelsAndDeniedGrantsDecide) {
  auto only_main = GlobPattern::compile("main");
  ASSERT_TRUE(only_main);
  for (auto& grant : grants_.allowed.at(std::string(kStartDraggingCommand))) {
    grant.window_patterns = {*only_main};
  }
  const std::string page = "https://" + kApp + "/";
  EXPECT_TRUE(check_command_access(grants_, kStartDraggingCommand, page, CallerOrigin::Remote,
                                   "main", "main"));
  EXPECT_FALSE(check_command_access(grants_, kStartDraggingCommand, page, CallerOrigin::Remote,
                                    "main", "w2"));
  // A denied grant whose origin matches wins, whatever the labels.
  grants_.denied[std::string(kStartDraggingCommand)] = {
      grants_.allowed.at(std::string(kToggleMaximizeCommand))[1]};
  EXPECT_FALSE(check_command_access(grants_, kStartDraggingCommand, page, CallerOrigin::Remote,
                                    "main", "main"));
}

TEST(GrantPatterns, AdjustmentsApplyBeforeCompiling) {
  struct Case {
    const char* pattern;
    const char* address;
    bool admitted;
  };
  const Case cases[] = {
      {"https://example.com", "https://example.com/a/b?c#d", true},
      {"https://example.com/", "https://example.com/a/b?c#d", true},
      {"https://example.com/a", "https://example.com/a?c#d", true},
      {"https://example.com/a", "https://example.com/b", false},
      {"https://example.com:8443/*", "https://example.com:8443/x", true},
      {"https://example.com:8443/*", "https://example.com/x", false},
      {"https://example.com/*?q=1", "https://example.com/x?q=2", false},
  };
  for (const auto& c : cases) {
    const auto origin = compile_remote_origin(c.pattern);
    ASSERT_TRUE(origin) << c.pattern << ": " << origin.error().message;
    const auto& remote = std::get<GrantOrigin::Remote>(origin->value);
    EXPECT_EQ(remote.pattern.test(c.address), c.admitted) << c.pattern << " vs " << c.address;
  }
  EXPECT_FALSE(compile_remote_origin("https://example.com/(")) << "a bad pattern is an error";
}

}  // namespace
}  // namespace velmora
