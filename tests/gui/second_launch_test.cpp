// The built program launched twice under the test display: the second launch hands its address
// to the running copy and ends with status 0 at once; the running copy keeps its one window and
// sends it to the address; after an orderly quit the socket file is gone.
#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "gui_harness.h"
#include "program_lock.h"
#include "shell/single_instance_socket.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

const std::filesystem::path kProgram =
    std::filesystem::path(VELMORA_BINARY_DIR) / "src/app/velmora";
const std::filesystem::path kSocket =
    std::filesystem::path("/tmp") / socket_file_name(config::kIdentifier);

// One copy of the program with its own home folder, killed if the test leaves it running.
class Copy {
 public:
  Copy(const std::string& home, std::vector<std::string> args) {
    gchar** env = g_get_environ();
    env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_DATA_HOME", (home + "/.data").c_str(), TRUE);
    env = g_environ_setenv(env, "XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
    // The toolkit's warning about a missing accessibility bus is not the program's output.
    env = g_environ_setenv(env, "NO_AT_BRIDGE", "1", TRUE);
    args.insert(args.begin(), kProgram.string());
    std::vector<gchar*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    gint out_fd = -1;
    gint err_fd = -1;
    started_ =
        g_spawn_async_with_pipes(nullptr, argv.data(), env, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                 nullptr, &pid_, nullptr, &out_fd, &err_fd, nullptr);
    g_strfreev(env);
    if (!started_) return;
    for (gint fd : {out_fd, err_fd}) {
      GIOChannel* channel = g_io_channel_unix_new(fd);
      g_io_channel_set_close_on_unref(channel, TRUE);
      g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
      channels_.push_back(channel);
    }
    g_child_watch_add(
        pid_, [](GPid, gint status, gpointer self) { static_cast<Copy*>(self)->status_ = status; },
        this);
  }
  ~Copy() {
    if (started_ && !status_) {
      kill(pid_, SIGKILL);  // only the process this test started
      wait_until([&] { return status_.has_value(); }, 5s);
    }
    for (GIOChannel* channel : channels_) g_io_channel_unref(channel);
    if (started_) g_spawn_close_pid(pid_);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] GPid pid() const { return pid_; }
  [[nodiscard]] bool running() const { return started_ && !status_; }
  [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds timeout) {
    if (!wait_until([&] { return status_.has_value(); }, timeout)) return std::nullopt;
    GError* error = nullptr;
    if (g_spawn_check_wait_status(*status_, &error)) return 0;
    const int code = error->domain == G_SPAWN_EXIT_ERROR ? error->code : -1;
    g_error_free(error);
    return code;
  }
  // What the copy wrote to its standard output and error streams so far.
  [[nodiscard]] std::string output() {
    std::string text;
    for (GIOChannel* channel : channels_) {
      gchar* chunk = nullptr;
      gsize length = 0;
      while (g_io_channel_read_to_end(channel, &chunk, &length, nullptr) == G_IO_STATUS_NORMAL &&
             length > 0) {
        text.append(chunk, length);
        g_free(chunk);
        chunk = nullptr;
      }
      g_free(chunk);
    }
    return text;
  }

 private:
  GPid pid_ = 0;
  bool started_ = false;
  std::vector<GIOChannel*> channels_;
  std::optional<gint> status_;
};

// A TCP listener on 127.0.0.1: a web view sent to https://localhost:<port>/ connects to it
// (the TLS handshake then fails, which is all the test needs).
class ConnectionWitness {
 public:
  ConnectionWitness() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    // The same port on ::1 as well, where the resolver prefers it; not every machine has it.
    fd6_ = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    address6.sin6_port = htons(port_);
    if (fd6_ >= 0 && (::bind(fd6_, reinterpret_cast<sockaddr*>(&address6), sizeof address6) != 0 ||
                      ::listen(fd6_, 16) != 0)) {
      ::close(fd6_);
      fd6_ = -1;
    }
  }
  ~ConnectionWitness() {
    for (int fd : {fd_, fd6_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  [[nodiscard]] unsigned port() const { return port_; }
  // Whether a connection has arrived by now.
  [[nodiscard]] bool connected() const {
    for (int fd : {fd_, fd6_}) {
      pollfd wait{fd, POLLIN, 0};
      if (fd >= 0 && ::poll(&wait, 1, 0) == 1) return true;
    }
    return false;
  }

 private:
  int fd_ = -1;
  int fd6_ = -1;
  unsigned port_ = 0;
};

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

// The ids of the copy's portal windows, as xdotool lists them.
std::vector<std::string> portal_windows(GPid pid) {
  std::vector<std::string> ids;
  auto found = command_output(
      {"xdotool", "search", "--all", "--pid", std::to_string(pid), "--name", "^velmora\\.$"});
  if (!found) return ids;
  std::size_t start = 0;
  while (start < found->size()) {
    const auto end = found->find('\n', start);
    if (end != start) ids.push_back(found->substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

struct TempHome {
  std::string path;
  TempHome() {
    gchar* made = g_dir_make_tmp("velmora-home-XXXXXX", nullptr);
    path = made != nullptr ? made : "";
    g_free(made);
  }
  ~TempHome() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

TEST(SecondLaunchProgram, HandsTheAddressToTheRunningCopyAndEndsWithZero) {
  if (!std::filesystem::exists(kProgram)) GTEST_SKIP() << "the program is not built: " << kProgram;
  if (!window_manager_running()) GTEST_SKIP() << "closing a window needs a window manager";
  ProgramLock lock;
  if (connect_to(kSocket)) GTEST_SKIP() << "another copy of the program is running";
  ConnectionWitness witness;
  ASSERT_NE(witness.port(), 0u);
  TempHome home;

  Copy first(home.path, {});
  ASSERT_TRUE(first.started());
  std::vector<std::string> windows;
  ASSERT_TRUE(wait_until([&] {
    windows = portal_windows(first.pid());
    return windows.size() == 1 && std::filesystem::exists(kSocket);
  })) << first.output();

  const std::string address = "https://localhost:" + std::to_string(witness.port()) + "/inbox";
  const auto started = std::chrono::steady_clock::now();
  Copy second(home.path, {"not-an-address", address});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait_for_exit(20s), 0);
  // Before any window of its own: it never shows one and prints nothing.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(second.output(), "");

  // The running copy sends "main" to the address: its web view connects to the witness.
  EXPECT_TRUE(wait_until([&] { return witness.connected(); })) << first.output();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(portal_windows(first.pid()), windows) << "the hand-over opened no second window";

  // An orderly quit removes the socket file.
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%08lx", std::stoul(windows.front()));
  ASSERT_TRUE(wait_until([&] {
    auto listed = command_output({"wmctrl", "-l"});
    return listed && listed->find(hex) != std::string::npos;
  }));
  ASSERT_TRUE(command_output({"wmctrl", "-i", "-c", hex}));
  EXPECT_EQ(first.wait_for_exit(20s), 0) << first.output();
  EXPECT_FALSE(std::filesystem::exists(kSocket));
}

}  // namespace
}  // namespace velmora::testing
