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

// How long a condition that must come true may take on a busy machine. Timing claims are
// checked on the page's own clock instead.
constexpr auto kPatience = 30s;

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
  bool departs_to(const std::string& destination, std::chrono::milliseconds timeout = kPatience) {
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
  view_->load(kIndex);
  ASSERT_TRUE(view_->wait_for_panel("offline", kPatience)) << view_->panel();
  // Shown by the failure, not by the 8-second timer that started just before the probe.
  const auto delay = view_->evaluate("window.__shown.offline - window.__probes[0] < 7900");
  EXPECT_EQ(delay, "true") << *view_->evaluate("window.__shown.offline - window.__probes[0]");
  EXPECT_GT(app_host_->tunnels(), tunnels);
  EXPECT_TRUE(view_->departures().empty());
}

TEST_F(StartPage, WelcomeShowsSignInAndProbesNothing) {
  app_host_->set_mode(Mode::Answer, 200);
  const int tunnels = app_host_->tunnels();
  view_->load(kIndex + "#welcome");
  ASSERT_TRUE(view_->wait_for_panel("welcome", kPatience)) << view_->panel();
  // The page is fully there (style sheet and font loaded under the policy) before judging.
  ASSERT_TRUE(run_until(
      [&] {
        return view_->evaluate(
                   "document.readyState === 'complete' && "
                   "document.fonts.status === 'loaded'") == "true";
      },
      kPatience));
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
  ASSERT_TRUE(view_->wait_for_panel("welcome", kPatience));  // boot.js ran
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
    ASSERT_TRUE(run_until([&] { return !view.departures().empty(); }, kPatience)) << fragment;
    EXPECT_EQ(view.departures().front(), kApp) << fragment;
  }
}

TEST_F(StartPage, SignInAndCreateAccountProbeThenLeave) {
  app_host_->set_mode(Mode::Answer, 200);
  view_->load(kIndex + "#welcome");
  ASSERT_TRUE(view_->wait_for_panel("welcome", kPatience));
  const int tunnels = app_host_->tunnels();
  view_->click("signIn");
  EXPECT_TRUE(departs_to(kSignIn));
  EXPECT_GT(app_host_->tunnels(), tunnels);

  StartPageView other(context_);
  other.load(kIndex + "#welcome");
  ASSERT_TRUE(other.wait_for_panel("welcome", kPatience));
  other.click("create");
  ASSERT_TRUE(run_until([&] { return !other.departures().empty(); }, kPatience));
  EXPECT_EQ(other.departures().front(), kCreate);
}

TEST_F(StartPage, HashChangeToWelcomeShowsTheSignInPanel) {
  app_host_->set_mode(Mode::Refuse);
  view_->load(kIndex);
  ASSERT_TRUE(view_->wait_for_panel("offline", kPatience));
  (void)view_->evaluate("location.hash = 'welcome'; true");
  EXPECT_TRUE(view_->wait_for_panel("welcome", kPatience)) << view_->panel();
}

TEST_F(StartPage, TryAgainRepeatsTheLatestDeparture) {
  app_host_->set_mode(Mode::Refuse);
  view_->load(kIndex + "#welcome");
  ASSERT_TRUE(view_->wait_for_panel("welcome", kPatience));
  view_->click("signIn");
  ASSERT_TRUE(view_->wait_for_panel("offline", kPatience));
  EXPECT_TRUE(view_->departures().empty());
  app_host_->set_mode(Mode::Answer, 200);
  view_->click("retry");
  EXPECT_TRUE(departs_to(kSignIn)) << ::testing::PrintToString(view_->departures());
}

TEST_F(StartPage, SilentHostGivesNoConnectionAfterTheTimeoutAndALateAnswerIsIgnored) {
  app_host_->set_mode(Mode::Silent);
  const int late = app_host_->late_answers();
  const int requests = app_host_->requests();
  view_->load(kIndex);
  ASSERT_TRUE(run_until([&] { return app_host_->requests() > requests; }, kPatience));
  ASSERT_TRUE(view_->wait_for_panel("offline", kPatience)) << view_->panel();
  // The timer was started just before the probe: on the page's clock 8,000 ms lie between.
  const auto waited = view_->evaluate("window.__shown.offline - window.__probes[0]");
  ASSERT_TRUE(waited);
  EXPECT_GE(std::stod(*waited), 7900.0);
  EXPECT_LT(std::stod(*waited), 8000.0 + 5000.0);

  app_host_->release_silent();
  ASSERT_TRUE(run_until([&] { return app_host_->late_answers() > late; }, kPatience));
  run_for(1s);  // the late answer has arrived at the page: it must not move the window
  EXPECT_TRUE(view_->departures().empty()) << ::testing::PrintToString(view_->departures());
  EXPECT_EQ(view_->panel(), "offline");
}

}  // namespace
}  // namespace velmora::testing
