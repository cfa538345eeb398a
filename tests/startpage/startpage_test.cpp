// The start page in a real web view, served through the shell's page scheme with its policy,
// against a stand-in for the portal's app host.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "config/build_config.h"
#include "startpage_app_host.h"
#include "startpage_view.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using Mode = AppHostStandIn::Mode;

const std::string kIndex = std::string(config::kLocalOrigin) + "/index.html";
const std::string kApp = "https://" + std::string(config::kAppHost) + "/";
const std::string kSignIn = kApp + "login?app=desktop";
const std::string kCreate = "https://" + std::string(config::kStartHost) + "/";

class StartPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    app_host_ = AppHostStandIn::start(std::string(config::kAppHost),
                                      std::string(config::kStartHost), &error)
                    .release();
    if (app_host_)
      context_ = start_page_context(*app_host_);
    else
      setup_error_ = error;
  }

  void SetUp() override {
    if (!app_host_) GTEST_SKIP() << "no app host stand-in: " << setup_error_;
    view_ = std::make_unique<StartPageView>(context_);
  }
  void TearDown() override { view_.reset(); }

  // Waits until the page has left for destination.
  bool departs_to(const std::string& destination, std::chrono::milliseconds timeout = 5s) {
    return run_until([&] { return !view_->departures().empty(); }, timeout) &&
           view_->departures().back() == destination;
  }

  static inline AppHostStandIn* app_host_ = nullptr;  // lives for the whole run
  static inline WebKitWebContext* context_ = nullptr;
  static inline std::string setup_error_;
  std::unique_ptr<StartPageView> view_;
};

TEST_F(StartPage, OfflineShowsNoConnectionAtOnce) {
  app_host_->set_mode(Mode::Refuse);
  const int tunnels = app_host_->tunnels();
  const auto started = std::chrono::steady_clock::now();
  view_->load(kIndex);
  ASSERT_TRUE(view_->wait_for_panel("offline", 6s)) << view_->panel();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 6s);
  EXPECT_GT(app_host_->tunnels(), tunnels);
  EXPECT_TRUE(view_->departures().empty());
}

TEST_F(StartPage, WelcomeShowsSignInAndProbesNothing) {
  app_host_->set_mode(Mode::Answer, 200);
  const int tunnels = app_host_->tunnels();
  view_->load(kIndex + "#welcome");
  ASSERT_TRUE(view_->wait_for_panel("welcome", 5s)) << view_->panel();
  // The page is fully there (style sheet and font loaded under the policy) before judging.
  ASSERT_TRUE(run_until(
      [&] {
        return view_->evaluate(
                   "document.readyState === 'complete' && "
                   "document.fonts.status === 'loaded'") == "true";
      },
      5s));
  EXPECT_EQ(view_->evaluate("document.fonts.check('600 15px Inter')"), "true");
  EXPECT_EQ(view_->evaluate("getComputedStyle(document.body).backgroundColor"),
            "\"rgb(22, 23, 26)\"");
  EXPECT_EQ(view_->evaluate("document.getElementById('signIn').textContent"), "\"Sign in\"");
  EXPECT_EQ(app_host_->tunnels(), tunnels);
  EXPECT_TRUE(view_->departures().empty());
}

TEST_F(StartPage, PolicyIsEnforcedAndTheScriptRunsUnderIt) {
  app_host_->set_mode(Mode::Answer, 200);
  view_->load(kIndex + "#welcome");
  ASSERT_TRUE(view_->wait_for_panel("welcome", 5s));  // boot.js ran
  // An inline script is refused by the served policy; the page world sees the result.
  EXPECT_EQ(view_->evaluate("var s = document.createElement('script');"
                            "s.textContent = 'window.inlineRan = true';"
                            "document.body.appendChild(s); window.inlineRan === true"),
            "false");
}

class StartPageAnswers : public StartPage, public ::testing::WithParamInterface<int> {};

TEST_P(StartPageAnswers, AnyAnswerMovesTheWindowOn) {
  app_host_->set_mode(Mode::Answer, GetParam());
  view_->load(kIndex);
  EXPECT_TRUE(departs_to(kApp)) << ::testing::PrintToString(view_->departures());
}

INSTANTIATE_TEST_SUITE_P(Statuses, StartPageAnswers, ::testing::Values(200, 404, 500));

TEST_F(StartPage, FragmentMustBeExactlyWelcome) {
  app_host_->set_mode(Mode::Answer, 200);
  for (const char* fragment : {"#Welcome", "#welcome2"}) {
    StartPageView view(context_);
    view.load(kIndex + fragment);
    ASSERT_TRUE(run_until([&] { return !view.departures().empty(); }, 5s)) << fragment;
    EXPECT_EQ(view.departures().front(), kApp) << fragment;
  }
}

TEST_F(StartPage, SignInAndCreateAccountProbeThenLeave) {
  app_host_->set_mode(Mode::Answer, 200);
  view_->load(kIndex + "#welcome");
  ASSERT_TRUE(view_->wait_for_panel("welcome", 5s));
  const int tunnels = app_host_->tunnels();
  view_->click("signIn");
  EXPECT_TRUE(departs_to(kSignIn));
  EXPECT_GT(app_host_->tunnels(), tunnels);

  StartPageView other(context_);
  other.load(kIndex + "#welcome");
  ASSERT_TRUE(other.wait_for_panel("welcome", 5s));
  other.click("create");
  ASSERT_TRUE(run_until([&] { return !other.departures().empty(); }, 5s));
  EXPECT_EQ(other.departures().front(), kCreate);
}

TEST_F(StartPage, HashChangeToWelcomeShowsTheSignInPanel) {
  app_host_->set_mode(Mode::Refuse);
  view_->load(kIndex);
  ASSERT_TRUE(view_->wait_for_panel("offline", 6s));
  (void)view_->evaluate("location.hash = 'welcome'; true");
  EXPECT_TRUE(view_->wait_for_panel("welcome", 5s)) << view_->panel();
}

TEST_F(StartPage, TryAgainRepeatsTheLatestDeparture) {
  app_host_->set_mode(Mode::Refuse);
  view_->load(kIndex + "#welcome");
  ASSERT_TRUE(view_->wait_for_panel("welcome", 5s));
  view_->click("signIn");
  ASSERT_TRUE(view_->wait_for_panel("offline", 6s));
  EXPECT_TRUE(view_->departures().empty());
  app_host_->set_mode(Mode::Answer, 200);
  view_->click("retry");
  EXPECT_TRUE(departs_to(kSignIn)) << ::testing::PrintToString(view_->departures());
}

TEST_F(StartPage, SilentHostGivesNoConnectionAfterTheTimeoutAndALateAnswerIsIgnored) {
  app_host_->set_mode(Mode::Silent);
  const int late = app_host_->late_answers();
  const int requests = app_host_->requests();
  const auto started = std::chrono::steady_clock::now();
  view_->load(kIndex);
  ASSERT_TRUE(run_until([&] { return app_host_->requests() > requests; }, 5s));
  EXPECT_EQ(view_->panel(), "loading");
  ASSERT_TRUE(view_->wait_for_panel("offline", 12s)) << view_->panel();
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, 7900ms);

  app_host_->release_silent();
  ASSERT_TRUE(run_until([&] { return app_host_->late_answers() > late; }, 5s));
  run_for(1s);  // the late answer has arrived at the page: it must not move the window
  EXPECT_TRUE(view_->departures().empty()) << ::testing::PrintToString(view_->departures());
  EXPECT_EQ(view_->panel(), "offline");
}

}  // namespace
}  // namespace velmora::testing
