// The navigation and new-window hooks, the navigate tasks and the extra windows.
#include "shell/navigation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

#include "fake_platform.h"
#include "shell/host_memory.h"
#include "shell/portal_window.h"
#include "support/concat.h"

namespace velmora {
namespace {

using fake::extra_window_threads_ended;
using fake::FakeApp;
using fake::url;

// One row of the navigation policy, given as the window's host memory before the request and the
// expected decision and effects after it.
struct NavigationCase {
  const char* name;
  std::string remembered;  // the window's remembered host before the request
  std::string address;
  Decision decision;
  std::string queued;  // the address the window is sent to by a task, or ""
  std::string opened;  // the address handed to the default handler, or ""
  std::string remembered_after;
};

// Test listings show the case by its name.
void PrintTo(const NavigationCase& c, std::ostream* out) { *out << c.name; }

class NavigationTable : public ::testing::TestWithParam<NavigationCase> {};

TEST_P(NavigationTable, DecidesAndActs) {
  const NavigationCase& c = GetParam();
  auto app = std::make_shared<FakeApp>();
  const std::string label = std::string("nav-") + c.name;
  ASSERT_TRUE(app->build_window(fake::plain_window(label)));
  // An empty remembered host is how the "no entry" case is set up, since an unwritten label reads
  // the same way.
  remember_host(label, c.remembered);

  EXPECT_EQ(handle_navigation(app, label, url(c.address)), c.decision);
  EXPECT_EQ(remembered_host(label), c.remembered_after);
  EXPECT_EQ(app->fake_opener().opened(),
            c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  // Nothing is navigated before the task runs.
  EXPECT_TRUE(app->fake_window(label)->requests().empty());
  // run_tasks returns how many tasks it ran, so a queued navigation shows up as exactly one.
  EXPECT_EQ(app->run_tasks(), c.queued.empty() ? 0u : 1u);
  const auto requests = app->fake_window(label)->requests();
  if (c.queued.empty()) {
    EXPECT_TRUE(requests.empty());
  } else {
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].href, c.queued);
  }
}

constexpr const char* kLocalHost = "localhost";  // the local origin's host
constexpr Decision kProceed = Decision::Proceed;
constexpr Decision kCancel = Decision::Cancel;

// A cancel with a queued address sends the window there later. A cancel with an opened address
// hands it to the default handler. A cancel with neither drops the request. Trace of
// TenantIsRewritten: the tenant host is cancelled and the same path, query and fragment, /p?q#f,
// is queued on the app host over https. The remembered host changes only when the window is sent
// to a new host.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, NavigationTable,
    ::testing::Values(
        NavigationCase{"StartPageToAppHostSwitches", kLocalHost, "https://app.velmora.se/home",
                       kCancel, "https://app.velmora.se/home", "", "app.velmora.se"},
        NavigationCase{"SameHostLoadsAtOnce", "app.velmora.se", "https://app.velmora.se/home",
                       kProceed, "", "", "app.velmora.se"},
        NavigationCase{"NoEntrySwitches", "", "https://start.velmora.se/", kCancel,
                       "https://start.velmora.se/", "", "start.velmora.se"},
        NavigationCase{"SubFrameStartHostSendsWindow", "app.velmora.se",
                       "https://start.velmora.se/frame", kCancel, "https://start.velmora.se/frame",
                       "", "start.velmora.se"},
        NavigationCase{"LoginGoesToWelcome", "app.velmora.se", "https://app.velmora.se/login",
                       kCancel, "velmora://localhost/index.html#welcome", "", "app.velmora.se"},
        NavigationCase{"TenantIsRewritten", "app.velmora.se", "https://acme.velmora.se/p?q#f",
                       kCancel, "https://app.velmora.se/p?q#f", "", "app.velmora.se"},
        NavigationCase{"OtherSiteOpensOutside", "app.velmora.se", "https://example.com/a", kCancel,
                       "", "https://example.com/a", "app.velmora.se"},
        NavigationCase{"MailtoOpensOutside", "app.velmora.se", "mailto:a@velmora.se", kCancel, "",
                       "mailto:a@velmora.se", "app.velmora.se"},
        NavigationCase{"TelOpensOutside", "app.velmora.se", "tel:+4612345", kCancel, "",
                       "tel:+4612345", "app.velmora.se"},
        NavigationCase{"ChallengeFrameLoads", "app.velmora.se", "https://challenge.velmora.net/c",
                       kProceed, "", "", "app.velmora.se"},
        NavigationCase{"LocalPageLoads", "app.velmora.se", "velmora://localhost/index.html",
                       kProceed, "", "", "app.velmora.se"},
        NavigationCase{"HttpLocalhostLoads", "app.velmora.se", "http://localhost:8080/", kProceed,
                       "", "", "app.velmora.se"},
        NavigationCase{"FileIsBlocked", "app.velmora.se", "file:///etc/passwd", kCancel, "", "",
                       "app.velmora.se"}),
    [](const auto& info) { return std::string(info.param.name); });

// One navigate call goes through the hook three times. The tenant address is cancelled and queued
// as rewritten. That address is then cancelled once more because it switches the window from the
// local host to the app host. The third request finally proceeds. A single run_tasks call covers
// the task queued while another task ran.
TEST(Navigation, RewrittenAddressIsRequestedThreeTimes) {
  auto app = std::make_shared<FakeApp>();
  auto window = open_portal_window(app, "triple", LocalPage{"index.html"});
  ASSERT_TRUE(window);
  remember_host("triple", "localhost");
  auto fake = app->fake_window("triple");

  ASSERT_TRUE(fake->navigate(url("https://acme.velmora.se/x")));
  app->run_tasks();
  const auto requests = fake->requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].href, "https://acme.velmora.se/x");
  EXPECT_EQ(requests[0].decision, Decision::Cancel);  // rewritten
  EXPECT_EQ(requests[1].href, "https://app.velmora.se/x");
  EXPECT_EQ(requests[1].decision, Decision::Cancel);  // host switch
  EXPECT_EQ(requests[2].href, "https://app.velmora.se/x");
  EXPECT_EQ(requests[2].decision, Decision::Proceed);
}

// An address for the default handler is handed over for the main frame or after a click; a
// frame's own request without one is cancelled and starts nothing. The rest of the policy does
// not look at the source.
TEST(Navigation, FrameWithoutAUserGestureStartsNoOtherProgram) {
  // The frame and gesture of each request, and whether the default handler should be given its
  // address.
  struct Case {
    const char* address;
    NavigationSource source;
    bool opened;
  };
  constexpr NavigationSource kMainNoGesture{NavigationFrame::Main, UserGesture::No};
  constexpr NavigationSource kFrameNoGesture{NavigationFrame::Other, UserGesture::No};
  constexpr NavigationSource kFrameClicked{NavigationFrame::Other, UserGesture::Yes};
  const Case cases[] = {
      {"https://example.org/framed", kMainNoGesture, true},
      {"https://example.org/framed", kFrameNoGesture, false},
      {"mailto:someone@example.org", kFrameNoGesture, false},
      {"https://example.org/framed", kFrameClicked, true},
      {"tel:+4612345", kFrameClicked, true},
  };
  // Every case is cancelled and queues nothing; only the opener count differs between them.
  for (const Case& c : cases) {
    auto app = std::make_shared<FakeApp>();
    ASSERT_TRUE(app->build_window(fake::plain_window("frames")));
    EXPECT_EQ(handle_navigation(app, "frames", url(c.address), c.source), kCancel) << c.address;
    EXPECT_EQ(app->fake_opener().opened().size(), c.opened ? 1u : 0u)
        << c.address << " gesture " << (c.source.gesture == UserGesture::Yes);
    EXPECT_EQ(app->run_tasks(), 0u);
  }
  // A frame on the challenge host still loads in the frame.
  auto app = std::make_shared<FakeApp>();
  ASSERT_TRUE(app->build_window(fake::plain_window("frames")));
  EXPECT_EQ(
      handle_navigation(app, "frames", url("https://challenge.velmora.net/c"), kFrameNoGesture),
      kProceed);
}

// One task targets a window that closes before the task runs, and one a label that never had a
// window. Both tasks still run and count toward the two, but neither navigates anything.
TEST(Navigation, TaskForAClosedWindowDoesNothing) {
  auto app = std::make_shared<FakeApp>();
  ASSERT_TRUE(open_portal_window(app, "closing", LocalPage{"index.html"}));
  auto fake = app->fake_window("closing");
  queue_navigation(app, "closing", url("https://app.velmora.se/"));
  queue_navigation(app, "never-opened", url("https://app.velmora.se/"));
  ASSERT_TRUE(fake->close());
  EXPECT_EQ(app->run_tasks(), 2u);
  EXPECT_TRUE(fake->requests().empty());
  EXPECT_TRUE(app->windows().empty());
}

// The hooks copied out of the window's options are called after the last shared_ptr to the app is
// gone. The expired weak pointer shows the hooks did not keep the app alive, and the hook answers
// Cancel on its own.
TEST(Navigation, HooksOfAWindowDoNotOutliveTheApplication) {
  std::weak_ptr<FakeApp> weak;
  WindowOptions kept;
  {
    auto app = std::make_shared<FakeApp>();
    weak = app;
    ASSERT_TRUE(open_portal_window(app, "main", LocalPage{"index.html"}));
    kept = app->fake_window("main")->options();
  }
  EXPECT_TRUE(weak.expired());
  // An empty source, {}, is passed because this call only shows what the hook answers once the app
  // is gone.
  EXPECT_EQ(kept.on_navigation(url("https://example.com/"), {}), Decision::Cancel);
}

// One row of the new-window policy: the address a page asks to open and where it should end up.
struct NewWindowCase {
  const char* name;
  std::string address;
  std::string window;  // the address of the extra window, or ""
  std::string opened;  // the address handed to the default handler, or ""
};

// Test listings show the case by its name.
void PrintTo(const NewWindowCase& c, std::ostream* out) { *out << c.name; }

class NewWindowTable : public ::testing::TestWithParam<NewWindowCase> {};

TEST_P(NewWindowTable, AlwaysRefusesAndOpensWhatThePolicySays) {
  const NewWindowCase& c = GetParam();
  auto app = std::make_shared<FakeApp>();
  EXPECT_EQ(handle_new_window(app, url(c.address), WindowFeatures{}), Decision::Cancel);
  EXPECT_EQ(app->fake_opener().opened(),
            c.opened.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.opened});
  if (c.window.empty()) {
    // Extra windows are built on threads of their own. A request the policy allows is built,
    // and once every such thread has ended a wrong window would have been built too.
    constexpr const char* kWitness = "https://app.velmora.se/witness";
    EXPECT_EQ(handle_new_window(app, url(kWitness), WindowFeatures{}), Decision::Cancel);
    ASSERT_TRUE(app->wait_for_built_windows(1));
    ASSERT_TRUE(extra_window_threads_ended(app));
    const auto labels = app->built_labels();
    ASSERT_EQ(labels.size(), 1u);
    // The only built window is the witness, so the refused address built no window of its own.
    EXPECT_EQ(std::get<Url>(app->fake_window(labels[0])->options().address).href(), kWitness);
    return;
  }
  ASSERT_TRUE(app->wait_for_built_windows(1));
  const auto labels = app->built_labels();
  ASSERT_EQ(labels.size(), 1u);
  auto window = app->fake_window(labels[0]);
  ASSERT_TRUE(window);
  EXPECT_EQ(std::get<Url>(window->options().address).href(), c.window);
  // An extra window starts with its host memory set to the host of its (possibly rewritten)
  // address.
  EXPECT_EQ(remembered_host(labels[0]), url(c.window).hostname());
}

// Tenant addresses are rewritten to https on the app host even when asked for over http. Local
// pages, about:blank, data:, the login page, http localhost and other schemes open neither a
// window nor the default handler.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, NewWindowTable,
    ::testing::Values(
        NewWindowCase{"AllowedHttpsOpensExtraWindow", "https://app.velmora.se/doc",
                      "https://app.velmora.se/doc", ""},
        NewWindowCase{"TenantOpensRewritten", "http://acme.velmora.se/d",
                      "https://app.velmora.se/d", ""},
        NewWindowCase{"OtherSiteOpensOutside", "https://example.com/", "", "https://example.com/"},
        NewWindowCase{"LocalPageOpensNothing", "velmora://localhost/index.html", "", ""},
        NewWindowCase{"AboutBlankOpensNothing", "about:blank", "", ""},
        NewWindowCase{"DataOpensNothing", "data:text/plain,x", "", ""},
        NewWindowCase{"LoginOpensNothing", "https://app.velmora.se/login", "", ""},
        NewWindowCase{"HttpLocalhostOpensNothing", "http://localhost/", "", ""},
        NewWindowCase{"BlockedOpensNothing", "ftp://example.com/", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// extra_window_counter is process-wide and keeps the value earlier tests left, so the expected
// labels are counted from its value at the start. Twenty-four racing requests must take the
// numbers first to first+23 with none shared or skipped. The failing build is counted among built
// labels but not among open windows.
TEST(ExtraWindows, ConcurrentRequestsGetDifferentLabelsAndFailuresLeaveNoTrace) {
  constexpr std::size_t kWindows = 24;
  const std::uint32_t first = extra_window_counter.load();
  fake::FakeAppOptions options;
  // Building the window labelled with the fourth number to be taken fails, as if the platform
  // refused it.
  options.failing_labels = {concat("w", std::to_string(first + 3))};
  auto app = std::make_shared<FakeApp>(options);

  std::vector<std::thread> requesters;
  for (std::size_t i = 0; i < kWindows; ++i) {
    requesters.emplace_back(
        [&app] { open_extra_window(app, url("https://app.velmora.se/concurrent")); });
  }
  for (auto& t : requesters) t.join();
  ASSERT_TRUE(app->wait_for_built_windows(kWindows));

  const auto labels = app->built_labels();
  const std::set<std::string> distinct(labels.begin(), labels.end());
  EXPECT_EQ(distinct.size(), kWindows);
  for (std::uint32_t n = first; n < first + kWindows; ++n) {
    EXPECT_TRUE(distinct.contains(concat("w", std::to_string(n)))) << n;
  }
  EXPECT_EQ(app->windows().size(), kWindows - 1);  // the failed one is simply absent
  EXPECT_EQ(extra_window_counter.load(), first + kWindows);
}

TEST(ExtraWindows, LabelInUseIsDroppedAndTheNextNumberIsTaken) {
  auto app = std::make_shared<FakeApp>();
  const std::uint32_t n = extra_window_counter.load();
  ASSERT_TRUE(app->build_window(fake::plain_window(concat("w", std::to_string(n)))));
  // The counter's next label is already taken by the window built above. That build attempt is
  // counted as the second build but fails, and this request is dropped, not moved to another
  // number.
  open_extra_window(app, url("https://app.velmora.se/a"));
  ASSERT_TRUE(app->wait_for_built_windows(2));
  open_extra_window(app, url("https://app.velmora.se/b"));
  ASSERT_TRUE(app->wait_for_built_windows(3));
  EXPECT_EQ(app->windows().size(), 2u);
  // The second request takes the next number, so only the hand-built window and this one are open.
  auto next = app->fake_window(concat("w", std::to_string(n + 1)));
  ASSERT_TRUE(next);
  EXPECT_EQ(std::get<Url>(next->options().address).href(), "https://app.velmora.se/b");
}

}  // namespace
}  // namespace velmora
