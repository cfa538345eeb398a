// A quit the system asks for is not a restart: SIGTERM, SIGINT or SIGHUP drop a restart that has
// not happened yet, and no later restart is marked; only the install task's own restart
// relaunches.
#include "platform/restart_mark.h"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>
#include <vector>

namespace velmora {
namespace {

enum class Step { Restart, SystemQuit };

struct MarkCase {
  std::string_view name;
  std::vector<Step> steps;
  bool relaunch;
};
void PrintTo(const MarkCase& c, std::ostream* out) { *out << c.name; }

class RestartMarkOrder : public testing::TestWithParam<MarkCase> {};

TEST_P(RestartMarkOrder, OnlyARestartNoSystemQuitFollowedOrPrecededRelaunches) {
  RestartMark mark;
  for (const Step step : GetParam().steps) {
    if (step == Step::Restart) {
      mark.request();
    } else {
      mark.system_quit();
    }
  }
  EXPECT_EQ(mark.requested(), GetParam().relaunch);
  EXPECT_EQ(mark.decide(), GetParam().relaunch);
  EXPECT_TRUE(mark.decided());
  EXPECT_EQ(mark.requested(), GetParam().relaunch) << "fixed by the decision";
}

INSTANTIATE_TEST_SUITE_P(
    Orders, RestartMarkOrder,
    testing::Values(MarkCase{"Nothing", {}, false},
                    MarkCase{"TheInstallTasksRestart", {Step::Restart}, true},
                    MarkCase{"ASignalAfterTheRestart", {Step::Restart, Step::SystemQuit}, false},
                    MarkCase{"ARestartAfterTheSignal", {Step::SystemQuit, Step::Restart}, false},
                    MarkCase{"ASignalAlone", {Step::SystemQuit}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RestartMark, ASignalOnTheMainThreadDropsTheInstallThreadsRestart) {
  RestartMark mark;
  std::thread install([&] { mark.request(); });
  install.join();
  mark.system_quit();
  EXPECT_FALSE(mark.decide());
}

TEST(RestartMark, ARestartAfterTheDecisionNeitherWaitsNorChangesIt) {
  RestartMark mark;
  EXPECT_FALSE(mark.decide());
  // Another thread asking now returns at once: nothing is held past the decision.
  std::thread install([&] { mark.request(); });
  install.join();
  EXPECT_FALSE(mark.requested());
  mark.system_quit();
  EXPECT_FALSE(mark.requested());
}

}  // namespace
}  // namespace velmora
