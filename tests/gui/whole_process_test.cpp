// The built program as a user starts it: under the test display it shows its window, and it
// ends with status 0 when that window is closed; without a display it ends with status 101.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui_harness.h"
#include "program_lock.h"
#include "program_runner.h"

namespace velmora::testing {
namespace {

TEST(WholeProgram, ShowsItsWindowAndEndsWithZeroWhenItIsClosed) {
  if (!std::filesystem::exists(program_path())) {
    GTEST_SKIP() << "the program is not built: " << program_path();
  }
  if (!window_manager_running()) GTEST_SKIP() << "closing a window needs a window manager";
  // Copies of the program share one single-instance socket: one such test at a time, taken
  // before the program starts and given up after it has ended.
  ProgramLock lock;
  TestFolder home;
  ProgramRun program(home.path());
  ASSERT_TRUE(program.started());
  std::string window;
  ASSERT_TRUE(wait_until([&] {
    if (program.windows("--class", "velmora").empty()) return false;
    const auto named = program.portal_windows();
    if (named.empty()) return false;
    window = named.front();
    return true;
  })) << program.output();
  // The persistent data store: cookies in SQLite among the program's data.
  EXPECT_TRUE(wait_until(
      [&] { return std::filesystem::exists(home.path() / ".data/velmora/cookies.sqlite"); }));
  // The window manager closes only windows it manages: wait until it lists this one.
  const std::string hex_id = hex_window_id(window);
  ASSERT_TRUE(wait_until([&] { return window_manager_lists(hex_id); }));
  ASSERT_TRUE(command_output({"wmctrl", "-i", "-c", hex_id}));
  EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(20)), 0) << program.output();
}

TEST(WholeProgram, EndsWith101WhenTheApplicationCannotBeBuilt) {
  if (!std::filesystem::exists(program_path())) {
    GTEST_SKIP() << "the program is not built: " << program_path();
  }
  ProgramLock lock;
  TestFolder home;
  ProgramOptions options;
  options.unset_env = {"DISPLAY", "WAYLAND_DISPLAY"};
  ProgramRun program(home.path(), std::move(options));
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(20)), 101);
  EXPECT_NE(program.output().find("velmora. kunde inte starta: "), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
