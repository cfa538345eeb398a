// The built program as a user starts it: under the test display it shows its window, and it
// ends with status 0 when that window is closed; without a display it ends with status 101.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "program_lock.h"

namespace velmora::testing {
namespace {

const std::filesystem::path kProgram =
    std::filesystem::path(VELMORA_BINARY_DIR) / "src/app/velmora";

// The program started with its own home folder; its exit status once it has ended.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& unset_env = {}) {
    home_ = g_dir_make_tmp("velmora-home-XXXXXX", nullptr);
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", home_, TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (std::string(home_) + "/.config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", (std::string(home_) + "/.data").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CACHE_HOME", (std::string(home_) + "/.cache").c_str(), TRUE);
    for (const auto& name : unset_env) env = g_environ_unsetenv(env, name.c_str());
    std::string program = kProgram.string();
    gchar* argv[] = {program.data(), nullptr};
    gint err_fd = -1;
    started_ = g_spawn_async_with_pipes(nullptr, argv, env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                        nullptr, &pid_, nullptr, nullptr, &err_fd, nullptr);
    g_strfreev(env);
    if (!started_) return;
    err_ = g_io_channel_unix_new(err_fd);
    g_io_channel_set_close_on_unref(err_, TRUE);
    g_io_channel_set_flags(err_, G_IO_FLAG_NONBLOCK, nullptr);
    g_child_watch_add(
        pid_,
        [](GPid, gint status, gpointer self) {
          static_cast<RunningProgram*>(self)->status_ = status;
        },
        this);
  }
  ~RunningProgram() {
    if (started_ && !status_) {
      kill(pid_, SIGKILL);  // only the process this test started
      wait_until([&] { return status_.has_value(); }, std::chrono::seconds(5));
    }
    if (err_ != nullptr) g_io_channel_unref(err_);
    if (started_) g_spawn_close_pid(pid_);
    gchar* argv_rm[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), home_, nullptr};
    g_spawn_sync(nullptr, argv_rm, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
    g_free(home_);
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] GPid pid() const { return pid_; }
  // The exit code once the process has ended, within timeout.
  [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    if (!wait_until([&] { return status_.has_value(); }, timeout)) return std::nullopt;
    GError* error = nullptr;
    if (g_spawn_check_wait_status(*status_, &error)) return 0;
    const int code = error->domain == G_SPAWN_EXIT_ERROR ? error->code : -1;
    g_error_free(error);
    return code;
  }
  [[nodiscard]] std::string error_output() {
    std::string text;
    gchar* chunk = nullptr;
    gsize length = 0;
    while (g_io_channel_read_to_end(err_, &chunk, &length, nullptr) == G_IO_STATUS_NORMAL &&
           length > 0) {
      text.append(chunk, length);
      g_free(chunk);
      chunk = nullptr;
    }
    g_free(chunk);
    return text;
  }

 private:
  gchar* home_ = nullptr;
  GPid pid_ = 0;
  bool started_ = false;
  GIOChannel* err_ = nullptr;
  std::optional<gint> status_;
  // Copies of the program share one single-instance socket: one such test at a time, taken
  // before the program starts and given up after it has ended.
  ProgramLock lock_;
};

// The output of a command, or nothing when it failed.
std::optional<std::string> command_output(std::vector<std::string> args) {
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

TEST(WholeProgram, ShowsItsWindowAndEndsWithZeroWhenItIsClosed) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built: " << kProgram;
  if (!window_manager_running()) GTEST_SKIP() << "closing a window needs a window manager";
  RunningProgram program;
  ASSERT_TRUE(program.started());
  std::string window;
  ASSERT_TRUE(wait_until([&] {
    auto found = command_output({"xdotool", "search", "--all", "--pid",
                                 std::to_string(program.pid()), "--class", "velmora"});
    if (!found || found->empty()) return false;
    auto named = command_output({"xdotool", "search", "--all", "--pid",
                                 std::to_string(program.pid()), "--name", "^velmora\\.$"});
    if (!named || named->empty()) return false;
    window = named->substr(0, named->find('\n'));
    return true;
  })) << program.error_output();
  // The window manager closes only windows it manages: wait until it lists this one.
  const auto id = std::stoul(window);
  ASSERT_TRUE(wait_until([&] {
    auto listed = command_output({"wmctrl", "-l"});
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%08lx", id);
    return listed && listed->find(hex) != std::string::npos;
  }));
  char hex_id[32];
  std::snprintf(hex_id, sizeof hex_id, "0x%08lx", id);
  ASSERT_TRUE(command_output({"wmctrl", "-i", "-c", hex_id}));
  EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(20)), 0) << program.error_output();
}

TEST(WholeProgram, EndsWith101WhenTheApplicationCannotBeBuilt) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built: " << kProgram;
  RunningProgram program({"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(20)), 101);
  EXPECT_NE(program.error_output().find("velmora. kunde inte starta: "), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
