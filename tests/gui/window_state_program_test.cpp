// The built program remembers its window: moved and resized under the test display's window
// manager, closed, and started again, the window comes back where and as large as it was.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "program_lock.h"
#include "shell/window_state_file.h"

namespace velmora::testing {
namespace {

const std::filesystem::path kProgram =
    std::filesystem::path(VELMORA_BINARY_DIR) / "src/app/velmora";

std::optional<std::string> run_command(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

// One start of the program with the given configuration folder; killed if it outlives the test.
class Program {
 public:
  explicit Program(const std::filesystem::path& home) {
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home / ".config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", (home / ".data").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CACHE_HOME", (home / ".cache").c_str(), TRUE);
    std::string program = kProgram.string();
    gchar* argv[] = {program.data(), nullptr};
    started_ = g_spawn_async(
        nullptr, argv, env,
        static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
        nullptr, &pid_, nullptr);
    g_strfreev(env);
    if (!started_) return;
    g_child_watch_add(
        pid_,
        [](GPid, gint status, gpointer self) { static_cast<Program*>(self)->status_ = status; },
        this);
  }
  ~Program() {
    if (started_ && !status_) {
      kill(pid_, SIGKILL);  // only the process this test started
      wait_until([&] { return status_.has_value(); }, std::chrono::seconds(5));
    }
    if (started_) g_spawn_close_pid(pid_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  // The program's window once the window manager lists it, as an X window id in hex.
  [[nodiscard]] std::optional<std::string> managed_window() const {
    std::string id;
    const bool found = wait_until([&] {
      auto named = run_command(
          {"xdotool", "search", "--all", "--pid", std::to_string(pid_), "--name", "^velmora\\.$"});
      if (!named || named->empty()) return false;
      char hex[32];
      std::snprintf(hex, sizeof hex, "0x%08lx", std::stoul(named->substr(0, named->find('\n'))));
      auto listed = run_command({"wmctrl", "-l"});
      if (!listed || listed->find(hex) == std::string::npos) return false;
      id = hex;
      return true;
    });
    if (!found) return std::nullopt;
    return id;
  }
  [[nodiscard]] std::optional<int> wait_for_exit() {
    if (!wait_until([&] { return status_.has_value(); }, std::chrono::seconds(20))) {
      return std::nullopt;
    }
    return g_spawn_check_wait_status(*status_, nullptr) ? 0 : 1;
  }

 private:
  GPid pid_ = 0;
  bool started_ = false;
  std::optional<gint> status_;
};

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const XGeometry&, const XGeometry&) = default;
};

std::optional<XGeometry> geometry_of(const std::string& window) {
  auto text = run_command({"xdotool", "getwindowgeometry", "--shell", window});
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
    if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built";
    if (!window_manager_running()) GTEST_SKIP() << "moving a window needs a window manager";
    gchar* home = g_dir_make_tmp("velmora-state-XXXXXX", nullptr);
    ASSERT_NE(home, nullptr);
    home_ = home;
    g_free(home);
  }
  void TearDown() override {
    if (!home_.empty()) std::filesystem::remove_all(home_);
  }
  std::filesystem::path home_;
  // Copies of the program share one single-instance socket: one such test at a time.
  velmora::testing::ProgramLock lock_;
};

TEST_F(WindowStateProgram, TheWindowComesBackWhereItWasLeft) {
  const auto file = home_ / ".config" / "org.velmora.desktop" / ".window-state.json";
  XGeometry left;
  {
    Program program(home_);
    ASSERT_TRUE(program.started());
    auto window = program.managed_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(run_command({"xdotool", "windowsize", *window, "900", "700"}));
    ASSERT_TRUE(run_command({"xdotool", "windowmove", *window, "210", "130"}));
    ASSERT_TRUE(wait_until([&] {
      auto g = geometry_of(*window);
      return g && g->width == 900 && g->height == 700 && g->x == 210 && g->y == 130;
    })) << "the window manager did not apply the move";
    left = *geometry_of(*window);
    ASSERT_TRUE(run_command({"wmctrl", "-i", "-c", *window}));
    EXPECT_EQ(program.wait_for_exit(), 0);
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

  Program again(home_);
  ASSERT_TRUE(again.started());
  auto window = again.managed_window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(wait_until([&] { return geometry_of(*window) == left; }, std::chrono::seconds(10)))
      << "came back at " << geometry_of(*window)->x << "," << geometry_of(*window)->y << " "
      << geometry_of(*window)->width << "x" << geometry_of(*window)->height;
}

}  // namespace
}  // namespace velmora::testing
