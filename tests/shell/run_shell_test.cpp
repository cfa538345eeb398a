// The start-up sequence: the order of registration, the context thread's failures and the
// fatal paths with their messages and exit statuses.
#include "shell/run_shell.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fake_platform.h"

namespace velmora {
namespace {

using fake::EventLog;
using fake::FakeBuildPlan;
using fake::FakePlatform;
using fake::RecordingService;

// Hook results are collected here instead of writing to stderr and exiting, so a test can check
// every line and every exit status, even more than one exit.
struct Outcome {
  std::vector<std::string> error_lines;
  std::vector<int> exits;
};

class RunShellTest : public ::testing::Test {
 protected:
  // A process whose context thread gives a plain context, or fails as given.
  ShellProcess process(std::optional<ContextThreadError> failure = std::nullopt) {
    ShellProcess process;
    process.start_context = [this, failure]() -> std::expected<AppContext, ContextThreadError> {
      log->add("context thread");
      if (failure) return std::unexpected(*failure);
      AppContext context;
      context.product_info.name = "velmora";
      return context;
    };
    process.write_error_line = [this](std::string_view line) {
      outcome.error_lines.emplace_back(line);
    };
    process.exit = [this](int status) { outcome.exits.push_back(status); };
    return process;
  }

  // Each service logs its start under its own name in the shared log, so the log records the start
  // order.
  ShellServices all_services() {
    ShellServices services;
    services.single_instance = std::make_shared<RecordingService>("single-instance", log);
    services.window_state = std::make_shared<RecordingService>("window-state", log);
    services.updater = std::make_shared<RecordingService>("updater", log);
    return services;
  }

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  Outcome outcome;
};

TEST_F(RunShellTest, RegistersInOrderBuildsTheContextFirstAndEndsWithTheLoopsStatus) {
  FakePlatform platform(log, FakeBuildPlan{});
  run_shell(platform, all_services(), process());

  // The context is built only after every registration and the set-up hook. Building, starting the
  // three services and running the loop follow in that order.
  const std::vector<std::string> expected = {"new builder",
                                             "register service",
                                             "register opener",
                                             "register service",
                                             "register service",
                                             "register dialog",
                                             "set setup",
                                             "context thread",
                                             "build",
                                             "start single-instance",
                                             "start window-state",
                                             "start updater",
                                             "run"};
  EXPECT_EQ(log->entries(), expected);
  auto app = platform.app();
  ASSERT_TRUE(app);
  const auto services = app->services();
  // There is one service per slot that all_services fills.
  ASSERT_EQ(services.size(), 3u);
  EXPECT_TRUE(outcome.error_lines.empty());
  EXPECT_EQ(outcome.exits, std::vector<int>{0});
  // The set-up step ran when the loop started.
  EXPECT_TRUE(app->fake_window("main"));
  EXPECT_TRUE(app->has_menu_handler());
}

TEST_F(RunShellTest, AQuitSignalDuringTheContextEndsWithZeroBeforeAnyServiceStarts) {
  FakePlatform platform(log, FakeBuildPlan{});
  auto ending = process();
  // A quit seen once the context exists makes run_shell exit with 0. The log then ends at "context
  // thread", nothing is built, and the clean-up runs exactly once.
  ending.quit_requested = [] { return true; };
  int cleaned = 0;
  ending.clean_up_before_services = [&] { ++cleaned; };
  run_shell(platform, all_services(), ending);
  EXPECT_EQ(log->entries().back(), "context thread") << "nothing is built or started";
  EXPECT_FALSE(platform.app());
  EXPECT_EQ(cleaned, 1);
  EXPECT_TRUE(outcome.error_lines.empty());
  EXPECT_EQ(outcome.exits, std::vector<int>{0});
}

TEST_F(RunShellTest, AFailedContextCleansUpBeforeItsFatalEnd) {
  FakePlatform platform(log, FakeBuildPlan{});
  ContextThreadError failure;
  failure.report = "boom";
  // Even a failed context runs clean_up_before_services once, before exiting with
  // kStartFailureStatus.
  auto failing = process(failure);
  int cleaned = 0;
  failing.clean_up_before_services = [&] { ++cleaned; };
  run_shell(platform, all_services(), failing);
  EXPECT_EQ(cleaned, 1);
  EXPECT_EQ(outcome.exits, std::vector<int>{kStartFailureStatus});
}

TEST_F(RunShellTest, ServicesNotYetBuiltLeaveTheirSlotsEmpty) {
  FakePlatform platform(log, FakeBuildPlan{});
  // Empty slots register and start nothing, but the opener and the dialog are still registered.
  run_shell(platform, ShellServices{}, process());
  const std::vector<std::string> expected = {"new builder", "register opener", "register dialog",
                                             "set setup",   "context thread",  "build",
                                             "run"};
  EXPECT_EQ(log->entries(), expected);
}

TEST_F(RunShellTest, ExitStatusOfTheLoopIsPassedOn) {
  FakeBuildPlan plan;
  plan.run_status = 0;
  FakePlatform platform(log, plan);
  run_shell(platform, ShellServices{}, process());
  EXPECT_EQ(outcome.exits, std::vector<int>{0});
}

// A non-empty context_failure makes the context thread fail, and a build_error makes the app build
// fail. `builds` says whether "build" must appear in the log.
struct FatalCase {
  const char* name;
  std::optional<ContextThreadError> context_failure;
  std::optional<std::string> build_error;
  std::vector<std::string> expected_lines;
  bool builds;
};

// Shown by name in test listings.
void PrintTo(const FatalCase& c, std::ostream* out) { *out << c.name; }

class RunShellFatalTest : public RunShellTest, public ::testing::WithParamInterface<FatalCase> {};

// Every fatal path writes its lines, exits once with 101, and never runs the loop or starts a
// service. "build" appears only when the context succeeded.
TEST_P(RunShellFatalTest, WritesOneLineAndEndsWithStatus101) {
  const FatalCase& c = GetParam();
  FakeBuildPlan plan;
  if (c.build_error) plan.build_error = PlatformError{*c.build_error};
  FakePlatform platform(log, plan);
  run_shell(platform, all_services(), process(c.context_failure));

  EXPECT_EQ(outcome.error_lines, c.expected_lines);
  EXPECT_EQ(outcome.exits, std::vector<int>{101});
  const auto entries = log->entries();
  EXPECT_EQ(std::ranges::count(entries, "build"), c.builds ? 1 : 0);
  EXPECT_EQ(std::ranges::count(entries, "run"), 0);
  EXPECT_EQ(std::ranges::count(entries, "start single-instance"), 0);
}

// ThreadNotStarted appends the system message of its error_code to a fixed prefix: EAGAIN gives
// "Resource temporarily unavailable". BuildEndedAbnormally writes its report and then a second
// fixed line. AppBuildFailed puts the platform message after a fixed product prefix.
INSTANTIATE_TEST_SUITE_P(
    Paths, RunShellFatalTest,
    ::testing::Values(
        FatalCase{"ThreadNotStarted",
                  ContextThreadError{ContextThreadError::Kind::ThreadNotStarted,
                                     std::error_code(EAGAIN, std::system_category()), ""},
                  std::nullopt,
                  {"unable to create thread with 8MiB stack: Resource temporarily unavailable"},
                  false},
        FatalCase{
            "ContextBuildFailed",
            ContextThreadError{
                ContextThreadError::Kind::BuildEndedAbnormally, {}, "invalid glob pattern `*`"},
            std::nullopt,
            {"invalid glob pattern `*`", "failed to create the generated context"},
            false},
        FatalCase{"AppBuildFailed",
                  std::nullopt,
                  "the display cannot be opened",
                  {"velmora. kunde inte starta: the display cannot be opened"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunShellTest, FailedSetupStepStopsWithItsMessage) {
  FakeBuildPlan plan;
  // The menu failure happens in the set-up step, which runs when the loop starts. Only the first
  // exit is checked, so any later one is ignored.
  plan.app.fail_set_menu = true;
  FakePlatform platform(log, plan);
  run_shell(platform, ShellServices{}, process());
  ASSERT_EQ(outcome.error_lines, std::vector<std::string>{"Failed to setup app: menu refused"});
  ASSERT_FALSE(outcome.exits.empty());
  EXPECT_EQ(outcome.exits.front(), 101);
}

}  // namespace
}  // namespace velmora
