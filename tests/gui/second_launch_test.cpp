// The built program launched twice under the test display: the second launch, started without
// a display, hands its address to the running copy and ends with status 0 at once; the running
// copy keeps its one window and sends it to the address; after an orderly quit the socket file
// is gone. Another user's stalled listener at the old shared path in /tmp changes none of it, nor
// does an XDG_RUNTIME_DIR that is not the user's own, a squatted /tmp/velmora-<uid> or 200 idle
// clients of the running copy.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "connection_witness.h"
#include "gui_harness.h"
#include "launch/launch_role.h"
#include "platform/posix/local_socket.h"
#include "program_lock.h"
#include "program_runner.h"
#include "unused_id.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
using namespace velmora::posix;

// One copy of the program in home, both output streams kept for the checks.
ProgramRun start_copy(const TestFolder& home, std::vector<std::string> args,
                      std::vector<std::string> unset_env = {},
                      std::vector<std::pair<std::string, std::string>> set_env = {}) {
  ProgramOptions options;
  options.args = std::move(args);
  options.unset_env = std::move(unset_env);
  // The toolkit's warning about a missing accessibility bus is not the program's output.
  options.set_env = {{"NO_AT_BRIDGE", "1"}};
  options.set_env.insert(options.set_env.end(), set_env.begin(), set_env.end());
  options.out = ProgramStream::kCaptured;
  options.err = ProgramStream::kCaptured;
  return ProgramRun(home.path(), std::move(options));
}

// Another user's listener at the shared path in /tmp where the socket once lived: it never
// accepts and its queue is full, so a connect there would wait for ever.
class StalledSquatter {
 public:
  explicit StalledSquatter(const std::filesystem::path& path) {
    int ready[2];
    if (::pipe(ready) != 0 || ::pipe(done_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      // Only the test holds the other ends: when it ends, however it ends, the squatter reads
      // the end of the pipe and removes its socket.
      ::close(ready[0]);
      ::close(done_[1]);
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
      auto listener = listen_at(path);
      if (!listener || ::chmod(path.c_str(), 0777) != 0 || ::listen(listener->get(), 0) != 0) {
        ::_exit(91);
      }
      std::vector<Fd> queued;
      while (queued.size() < 64) {
        if (auto client =
                connect_to(path, ConnectLimits{.connect = std::chrono::milliseconds(0)})) {
          queued.push_back(std::move(*client));
        } else {
          break;
        }
      }
      (void)!::write(ready[1], "r", 1);
      char ignored;
      (void)!::read(done_[0], &ignored, 1);
      ::unlink(path.c_str());
      ::_exit(0);
    }
    // A squatter that fails ends the pipe: the read then returns at once.
    ::close(ready[1]);
    char signal;
    listening_ = child_ > 0 && ::read(ready[0], &signal, 1) == 1;
    ::close(ready[0]);
  }
  ~StalledSquatter() {
    if (child_ <= 0) return;
    (void)!::write(done_[1], "d", 1);
    ::waitpid(child_, nullptr, 0);
    ::close(done_[0]);
    ::close(done_[1]);
  }
  [[nodiscard]] bool listening() const { return listening_; }

 private:
  pid_t child_ = -1;
  int done_[2] = {-1, -1};
  bool listening_ = false;
};

TEST(SecondLaunchProgram, HandsTheAddressToTheRunningCopyAndEndsWithZero) {
  if (!std::filesystem::exists(program_path())) {
    GTEST_SKIP() << "the program is not built: " << program_path();
  }
  if (!window_manager_running()) GTEST_SKIP() << "closing a window needs a window manager";
  // Copies of older builds still meet at the old shared path: the squatter is put there only
  // while none of their tests runs.
  ProgramLock lock;
  const auto old_path = std::filesystem::path("/tmp") / socket_file_name(config::kIdentifier);
  std::optional<StalledSquatter> squatter;
  if (::geteuid() == 0 && !std::filesystem::exists(old_path)) {
    squatter.emplace(old_path);
    ASSERT_TRUE(squatter->listening());
  }
  ConnectionWitness witness;
  ASSERT_NE(witness.port(), 0u);
  TestFolder home;
  // Both copies share the runtime folder of their home, and no other test's copies use it.
  const auto socket = runtime_folder(home.path()) / socket_file_name(config::kIdentifier);

  ProgramRun first = start_copy(home, {});
  ASSERT_TRUE(first.started());
  std::vector<std::string> windows;
  ASSERT_TRUE(wait_until([&] {
    windows = first.portal_windows();
    return windows.size() == 1 && std::filesystem::exists(socket);
  })) << first.output();

  const std::string address = "https://localhost:" + std::to_string(witness.port()) + "/inbox";
  const auto started = std::chrono::steady_clock::now();
  // The hand-over comes before the display is opened: it works without one.
  ProgramRun second = start_copy(home, {"not-an-address", address}, {"DISPLAY", "WAYLAND_DISPLAY"});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.wait_for_exit(20s), 0);
  // Before any window of its own: it never shows one and prints nothing.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  EXPECT_EQ(second.output(), "");

  // The running copy sends "main" to the address: its web view connects to the witness.
  EXPECT_TRUE(wait_until([&] { return witness.connected(); })) << first.output();
  EXPECT_TRUE(first.running());
  // A window query can come back empty for a moment while the window manager is busy: wait for
  // the one window rather than trusting a single reading.
  std::vector<std::string> after;
  EXPECT_TRUE(wait_until([&] {
    after = first.portal_windows();
    return after == windows;
  })) << "the hand-over must open no second window; windows now: "
      << after.size();

  // An orderly quit removes the socket file.
  const std::string hex = hex_window_id(windows.front());
  ASSERT_TRUE(wait_until([&] { return window_manager_lists(hex); }));
  ASSERT_TRUE(command_output({"wmctrl", "-i", "-c", hex}));
  EXPECT_EQ(first.wait_for_exit(20s), 0) << first.output();
  EXPECT_FALSE(std::filesystem::exists(socket));
}

// Another user's id for the folders it owns (root only: giving a folder away needs it); none
// is added to the system.
std::optional<uid_t> other_user() {
  if (::geteuid() != 0) return std::nullopt;
  return unused_id();
}

// A folder outside the tests' own folders, removed when the test ends however it ends.
class RemovedAtEnd {
 public:
  explicit RemovedAtEnd(std::filesystem::path path) : path_(std::move(path)) {}
  ~RemovedAtEnd() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  RemovedAtEnd(const RemovedAtEnd&) = delete;
  RemovedAtEnd& operator=(const RemovedAtEnd&) = delete;

 private:
  std::filesystem::path path_;
};

// XDG_RUNTIME_DIR as a session may leave it, or unset with /tmp/velmora-<uid> made by another
// user first.
enum class BadRuntime { Missing, AFile, OpenToOthers, AnotherUsers, UnsetWithSquattedTmp };
struct BadRuntimeCase {
  const char* name;
  BadRuntime runtime;
};
void PrintTo(const BadRuntimeCase& c, std::ostream* out) { *out << c.name; }

class SecondLaunchUnderABadRuntimeFolder : public ::testing::TestWithParam<BadRuntimeCase> {};

TEST_P(SecondLaunchUnderABadRuntimeFolder, StillHandsOverAndEndsWithZero) {
  if (!std::filesystem::exists(program_path())) {
    GTEST_SKIP() << "the program is not built: " << program_path();
  }
  const BadRuntimeCase& c = GetParam();
  ProgramLock lock;
  TestFolder home;
  const auto runtime = home.path() / "bad-run";
  std::vector<std::pair<std::string, std::string>> env = {{"XDG_RUNTIME_DIR", runtime.string()}};
  std::vector<std::string> unset;
  std::filesystem::path squatted;
  std::optional<RemovedAtEnd> squatted_removed;
  switch (c.runtime) {
    case BadRuntime::Missing:
      break;
    case BadRuntime::AFile:
      std::ofstream(runtime) << "x";
      break;
    case BadRuntime::OpenToOthers:
      ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
      ASSERT_EQ(::chmod(runtime.c_str(), 0755), 0);
      break;
    case BadRuntime::AnotherUsers: {
      const auto other = other_user();
      if (!other) GTEST_SKIP() << "needs root: a folder of another user";
      ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
      ASSERT_EQ(::chown(runtime.c_str(), *other, *other), 0);
      break;
    }
    case BadRuntime::UnsetWithSquattedTmp: {
      const auto other = other_user();
      if (!other) GTEST_SKIP() << "needs root: a folder of another user";
      env.clear();
      unset = {"XDG_RUNTIME_DIR"};
      squatted = "/tmp/velmora-" + std::to_string(::geteuid());
      if (std::filesystem::exists(squatted)) GTEST_SKIP() << squatted << " exists already";
      ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
      squatted_removed.emplace(squatted);
      ASSERT_EQ(::chmod(squatted.c_str(), 0777), 0);
      ASSERT_EQ(::chown(squatted.c_str(), *other, *other), 0);
      break;
    }
  }
  // The folder no other user can make first: in the user's own cache folder.
  const auto socket = home.path() / ".cache/velmora/socket" / socket_file_name(config::kIdentifier);
  ConnectionWitness witness;
  ASSERT_NE(witness.port(), 0u);

  ProgramRun first = start_copy(home, {}, unset, env);
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(wait_until([&] {
    return first.portal_windows().size() == 1 && std::filesystem::exists(socket);
  })) << first.output();
  const std::string address = "https://localhost:" + std::to_string(witness.port()) + "/bad";
  unset.insert(unset.end(), {"DISPLAY", "WAYLAND_DISPLAY"});
  ProgramRun second = start_copy(home, {address}, unset, env);
  EXPECT_EQ(second.wait_for_exit(20s), 0) << second.output();
  EXPECT_TRUE(wait_until([&] { return witness.connected(); })) << first.output();
  // One line on the standard error stream when XDG_RUNTIME_DIR is set and refused.
  const std::string said = second.output();
  if (c.runtime == BadRuntime::UnsetWithSquattedTmp) {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_NE(said.find("XDG_RUNTIME_DIR"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  }

  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait_for_exit(20s), 0) << first.output();
  EXPECT_FALSE(std::filesystem::exists(socket));
  if (!squatted.empty()) std::filesystem::remove(squatted);
}

INSTANTIATE_TEST_SUITE_P(Folders, SecondLaunchUnderABadRuntimeFolder,
                         ::testing::Values(BadRuntimeCase{"Missing", BadRuntime::Missing},
                                           BadRuntimeCase{"AFile", BadRuntime::AFile},
                                           BadRuntimeCase{"OpenToOthers", BadRuntime::OpenToOthers},
                                           BadRuntimeCase{"AnotherUsers", BadRuntime::AnotherUsers},
                                           BadRuntimeCase{"UnsetWithSquattedTmp",
                                                          BadRuntime::UnsetWithSquattedTmp}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SecondLaunchProgram, TwoHundredIdleClientsHoldNoHandOverBack) {
  if (!std::filesystem::exists(program_path())) {
    GTEST_SKIP() << "the program is not built: " << program_path();
  }
  ProgramLock lock;
  TestFolder home;
  const auto socket = runtime_folder(home.path()) / socket_file_name(config::kIdentifier);
  ConnectionWitness witness;
  ASSERT_NE(witness.port(), 0u);
  ProgramRun first = start_copy(home, {});
  ASSERT_TRUE(wait_until([&] {
    return first.portal_windows().size() == 1 && std::filesystem::exists(socket);
  })) << first.output();
  // Connections of the same user that never send a byte and never close.
  std::vector<Fd> idle;
  for (int i = 0; i < 200; ++i) {
    auto client = connect_to(socket);
    ASSERT_TRUE(client) << i << ": " << client.error().message();
    idle.push_back(std::move(*client));
  }
  const std::string address = "https://localhost:" + std::to_string(witness.port()) + "/idle";
  const auto started = std::chrono::steady_clock::now();
  ProgramRun second = start_copy(home, {address}, {"DISPLAY", "WAYLAND_DISPLAY"});
  EXPECT_EQ(second.wait_for_exit(20s), 0) << second.output();
  ASSERT_TRUE(wait_until([&] { return witness.connected(); })) << first.output();
  // Well inside the listener's per-client time-out (5 s), which the idle clients still hold.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  idle.clear();
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait_for_exit(20s), 0) << first.output();
}

}  // namespace
}  // namespace velmora::testing
