// The built program remembers its window: moved and resized under the test display's window
// manager, closed, and started again, the window comes back where and as large as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "program_lock.h"
#include "program_runner.h"
#include "shell/window_state_file.h"

namespace velmora::testing {
namespace {

// The program's window once the window manager lists it, as an X window id in hex.
std::optional<std::string> managed_window(const ProgramRun& program) {
  std::string id;
  const bool found = wait_until([&] {
    const auto named = program.portal_windows();
    if (named.empty()) return false;
    const std::string hex = hex_window_id(named.front());
    if (!window_manager_lists(hex)) return false;
    id = hex;
    return true;
  });
  if (!found) return std::nullopt;
  return id;
}

// One start of the program with the given home folder, its error stream dropped.
ProgramRun start_program(const TestFolder& home) {
  ProgramOptions options;
  options.err = ProgramStream::kDiscarded;
  return ProgramRun(home.path(), std::move(options));
}

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const XGeometry&, const XGeometry&) = default;
};

std::optional<XGeometry> geometry_of(const std::string& window) {
  auto text = command_output({"xdotool", "getwindowgeometry", "--shell", window});
  if (!text) return std::nullopt;
  XGeometry g;
  const auto value = [&](const std::string& name) {
    const auto at = text->find(name + "=");
    return at == std::string::npos ? -1 : std::stoi(text->substr(at + name.size() + 1));
  };
  g.x = value("X");
  g.y = value("Y");
  g.width = value("WIDTH");
  g.height = value("HEIGHT");
  return g;
}

class WindowStateProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(program_path())) GTEST_SKIP() << "the program is not built";
    if (!window_manager_running()) GTEST_SKIP() << "moving a window needs a window manager";
    home_.emplace("velmora-state");
    ASSERT_FALSE(home_->path().empty());
  }
  void TearDown() override { home_.reset(); }
  std::optional<TestFolder> home_;
  // Copies of the program share one single-instance socket: one such test at a time.
  velmora::testing::ProgramLock lock_;
};

TEST_F(WindowStateProgram, TheWindowComesBackWhereItWasLeft) {
  const auto file = home_->path() / ".config" / "org.velmora.desktop" / ".window-state.json";
  XGeometry left;
  {
    ProgramRun program = start_program(*home_);
    ASSERT_TRUE(program.started());
    auto window = managed_window(program);
    ASSERT_TRUE(window);
    ASSERT_TRUE(command_output({"xdotool", "windowsize", *window, "900", "700"}));
    ASSERT_TRUE(command_output({"xdotool", "windowmove", *window, "210", "130"}));
    ASSERT_TRUE(wait_until([&] {
      auto g = geometry_of(*window);
      return g && g->width == 900 && g->height == 700 && g->x == 210 && g->y == 130;
    })) << "the window manager did not apply the move";
    left = *geometry_of(*window);
    ASSERT_TRUE(command_output({"wmctrl", "-i", "-c", *window}));
    EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(20)), 0);
  }
  std::ifstream in(file, std::ios::binary);
  auto records = parse_geometry_file(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(records) << "the file is missing or unreadable";
  ASSERT_TRUE(records->contains("main"));
  const SavedGeometry saved = records->at("main");
  // The platform reads the window without the margins of its client-side frame, which the X
  // tools count in; the restore below checks the exact round trip.
  EXPECT_NEAR(saved.width, 900u, 16u);
  EXPECT_NEAR(saved.height, 700u, 16u);
  EXPECT_NEAR(saved.x, 210, 16);
  EXPECT_NEAR(saved.y, 130, 16);
  EXPECT_FALSE(saved.maximized);
  EXPECT_TRUE(saved.visible);

  // The saved geometry is applied before the window is first shown: from the moment the window
  // manager lists it, it stands where it was left, without a move.
  ProgramRun again = start_program(*home_);
  ASSERT_TRUE(again.started());
  auto window = managed_window(again);
  ASSERT_TRUE(window);
  const auto first = geometry_of(*window);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, left) << "first shown at " << first->x << "," << first->y << " " << first->width
                          << "x" << first->height;
}

// What stands at the file's place is not a window-state file: the program starts without saved
// state, says so in one line, and at its end puts a real file there.
TEST_F(WindowStateProgram, AFileThatIsNoWindowStateFileIsPassedOver) {
  const auto folder = home_->path() / ".config" / "org.velmora.desktop";
  const auto file = folder / ".window-state.json";
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"FIFO", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); }},
      {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", file); }},
      {"2 MiB file", [&] { std::ofstream(file) << std::string(2 * 1024 * 1024, ' '); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    c.make();
    ProgramOptions options;
    options.err = ProgramStream::kCaptured;
    ProgramRun program(home_->path(), std::move(options));
    ASSERT_TRUE(program.started());
    auto window = managed_window(program);
    ASSERT_TRUE(window) << "no window: the start hung or failed";
    ASSERT_TRUE(command_output({"wmctrl", "-i", "-c", *window}));
    EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(20)), 0);
    // The stream ends once the web view's helper processes, which share it, have gone too.
    const std::string line = "velmora: the window-state file was not read";
    std::string output;
    EXPECT_TRUE(wait_until([&] {
      output += program.output();
      return output.find(line) != std::string::npos;
    })) << output;
    EXPECT_EQ(output.find(line), output.rfind(line)) << output;
    std::ifstream in(file, std::ios::binary);
    const auto records = parse_geometry_file(std::string(std::istreambuf_iterator<char>(in), {}));
    ASSERT_TRUE(records) << "no window-state file after the run";
    EXPECT_TRUE(records->contains("main"));
  }
}

}  // namespace
}  // namespace velmora::testing
