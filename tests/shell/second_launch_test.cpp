// The running copy's answer to a hand-over, against the recording fake platform.
#include "shell/second_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_platform.h"
#include "shell/host_memory.h"

namespace velmora {
namespace {

using fake::extra_window_threads_ended;
using fake::FakeApp;

const std::string kProgram = "/usr/bin/velmora";

struct WithMain {
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<fake::FakeWindow> main;
  WithMain() {
    EXPECT_TRUE(app->build_window(fake::plain_window("main")));
    main = app->fake_window("main");
    // Host memory is process-wide: a marker shows whether the handler wrote "main".
    remember_host("main", "marker.invalid");
  }
};

std::vector<std::string> hrefs(const fake::FakeWindow& window) {
  std::vector<std::string> out;
  for (const auto& request : window.requests()) out.push_back(request.href);
  return out;
}

TEST(SecondLaunch, OnlyTheProgramPathFocusesMainWithoutNavigating) {
  WithMain fixture;
  on_second_instance(fixture.app, {kProgram}, "/");
  EXPECT_EQ(fixture.main->actions(), (std::vector<std::string>{"unminimize", "set_focus"}));
  EXPECT_TRUE(fixture.main->requests().empty());
  EXPECT_EQ(remembered_host("main"), "marker.invalid");
}

TEST(SecondLaunch, MainGoesToTheFirstAcceptableAddressOnly) {
  WithMain fixture;
  // A word, then a plain-HTTP app-host address (rewritten to https), then a later acceptable
  // one that is never read.
  on_second_instance(fixture.app,
                     {kProgram, "hello", "mailto:a@b.c", "http://app.velmora.se/x?y=1",
                      "https://start.velmora.se/"},
                     "/home");
  EXPECT_EQ(fixture.main->actions(), (std::vector<std::string>{"unminimize", "set_focus"}));
  EXPECT_EQ(hrefs(*fixture.main), (std::vector<std::string>{"https://app.velmora.se/x?y=1"}));
  EXPECT_EQ(remembered_host("main"), "app.velmora.se");
  EXPECT_EQ(fixture.app->built_labels().size(), 1u);  // no extra window
}

TEST(SecondLaunch, FailedWindowOperationsDoNotStopTheLaterSteps) {
  WithMain fixture;
  for (const char* operation : {"unminimize", "set_focus", "navigate"}) {
    fixture.main->fail(operation);
  }
  on_second_instance(fixture.app, {kProgram, "https://start.velmora.se/a"}, "");
  EXPECT_EQ(fixture.main->actions(),
            (std::vector<std::string>{"unminimize failed", "set_focus failed"}));
  EXPECT_EQ(hrefs(*fixture.main), (std::vector<std::string>{"https://start.velmora.se/a"}));
  EXPECT_EQ(remembered_host("main"), "start.velmora.se");
}

TEST(SecondLaunch, WithoutMainAnAcceptableAddressOpensAnExtraWindow) {
  auto app = std::make_shared<FakeApp>();
  on_second_instance(app, {kProgram, "https://app.velmora.se/inbox"}, "/");
  ASSERT_TRUE(app->wait_for_built_windows(1));
  const auto labels = app->built_labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].front(), 'w');
  const auto window = app->fake_window(labels[0]);
  ASSERT_TRUE(window);
  const auto* address = std::get_if<Url>(&window->options().address);
  ASSERT_TRUE(address);
  EXPECT_EQ(address->href(), "https://app.velmora.se/inbox");
  EXPECT_EQ(remembered_host(labels[0]), "app.velmora.se");
}

TEST(SecondLaunch, WithoutMainAndWithoutAnAcceptableAddressNothingHappens) {
  auto app = std::make_shared<FakeApp>();
  on_second_instance(app, {kProgram, "about:blank", "https://example.com/"}, "/");
  on_second_instance(app, {""}, "");  // a message without 00 00 gives one empty argument
  // Extra windows are built on threads of their own. A launch with an acceptable address gets
  // its window, and once every such thread has ended a wrong window would have been built too.
  const std::string witness = "https://app.velmora.se/witness";
  on_second_instance(app, {kProgram, witness}, "/");
  ASSERT_TRUE(app->wait_for_built_windows(1));
  ASSERT_TRUE(extra_window_threads_ended(app));
  const auto labels = app->built_labels();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(std::get<Url>(app->fake_window(labels[0])->options().address).href(), witness);
}

}  // namespace
}  // namespace velmora
