// The built program ended by the system while it starts, and a window-state file it cannot
// write: SIGTERM at several moments of the start ends it with status 0 and no socket file left;
// a read-only config folder gives one line on the standard error stream naming the file.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "config/build_config.h"
#include "gui_harness.h"
#include "launch/launch_role.h"
#include "program_lock.h"
#include "program_runner.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

ProgramOptions captured() {
  ProgramOptions options;
  options.set_env = {{"NO_AT_BRIDGE", "1"}};
  options.out = ProgramStream::kCaptured;
  options.err = ProgramStream::kCaptured;
  return options;
}

// Whether the process has become the shell program (the entry has run it with exec).
bool runs_the_shell(GPid pid) {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return !error && exe.filename() == "velmora-shell";
}

// Whether the process catches SIGTERM: the entry does from the first line of its main (before
// that only the dynamic loader runs, where no program can).
bool catches_sigterm(GPid pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("SigCgt:")) continue;
    const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
    return (mask >> (SIGTERM - 1)) & 1;
  }
  return false;
}

// When the signal is sent: a step of the start, or a time after it.
enum class Step { Time, EntryCatches, ShellRuns, WindowShows };
struct SignalMoment {
  const char* name;
  Step step;
  std::chrono::milliseconds after{0};
};
void PrintTo(const SignalMoment& m, std::ostream* out) { *out << m.name; }

class SignalDuringTheStart : public ::testing::TestWithParam<SignalMoment> {};

TEST_P(SignalDuringTheStart, EndsWithZeroAndLeavesNoSocket) {
  if (!std::filesystem::exists(program_path())) {
    GTEST_SKIP() << "the program is not built: " << program_path();
  }
  const SignalMoment& moment = GetParam();
  ProgramLock lock;
  TestFolder home;
  const auto socket = runtime_folder(home.path()) / socket_file_name(config::kIdentifier);
  ProgramRun program(home.path(), captured());
  ASSERT_TRUE(program.started());
  const auto poll = [](const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!condition() && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(200us);
    }
    return condition();
  };
  switch (moment.step) {
    case Step::Time:
      std::this_thread::sleep_for(moment.after);
      break;
    case Step::EntryCatches:
      // As early as the program can act on it: often still in the entry, before the context.
      ASSERT_TRUE(poll([&] { return catches_sigterm(program.pid()); }));
      break;
    case Step::ShellRuns:
      // The shell program has started loading: before the display.
      ASSERT_TRUE(poll([&] { return runs_the_shell(program.pid()); }));
      break;
    case Step::WindowShows:
      ASSERT_TRUE(wait_until([&] { return !program.portal_windows().empty(); }));
      break;
  }
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait_for_exit(20s), 0) << program.output();
  EXPECT_FALSE(std::filesystem::exists(socket));
  if (moment.step == Step::WindowShows) {
    // From the first window on, the state is written as in every quit.
    EXPECT_TRUE(std::filesystem::exists(home.path() / ".config" / config::kIdentifier /
                                        ".window-state.json"));
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalDuringTheStart,
                         ::testing::Values(SignalMoment{"OnceTheEntryCatchesIt",
                                                        Step::EntryCatches},
                                           SignalMoment{"OnceTheShellRuns", Step::ShellRuns},
                                           SignalMoment{"After150ms", Step::Time, 150ms},
                                           SignalMoment{"After400ms", Step::Time, 400ms},
                                           SignalMoment{"After900ms", Step::Time, 900ms},
                                           SignalMoment{"OnceAWindowShows", Step::WindowShows}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WindowStateWrite, AReadOnlyConfigFolderGivesOneLineNamingTheFile) {
  if (!std::filesystem::exists(program_path())) {
    GTEST_SKIP() << "the program is not built: " << program_path();
  }
  ProgramLock lock;
  TestFolder home;
  const auto folder = home.path() / ".config" / config::kIdentifier;
  std::filesystem::create_directories(folder);
  ProgramOptions options = captured();
  if (::geteuid() == 0) {
    // Root writes through permission bits: the folder is mounted read-only, in a mount
    // namespace of the program's own.
    g_autofree gchar* unshare = g_find_program_in_path("unshare");
    if (unshare == nullptr) GTEST_SKIP() << "unshare is missing";
    options.wrapper = {unshare,
                       "--mount",
                       "--propagation",
                       "private",
                       "sh",
                       "-c",
                       "mount --bind -o ro \"$0\" \"$0\" && exec \"$@\"",
                       folder.string()};
  } else {
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  ProgramRun program(home.path(), std::move(options));
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(wait_until([&] { return !program.portal_windows().empty(); })) << program.output();
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait_for_exit(20s), 0) << program.output();
  // The web view's helper processes hold the stream open a moment longer: read until it ends.
  const std::string file = (folder / ".window-state.json").string();
  std::string output;
  EXPECT_TRUE(wait_until(
      [&] {
        output += program.output();
        const auto named = output.find(file);
        return named != std::string::npos && output.find('\n', named) != std::string::npos;
      },
      10s))
      << "no whole line names " << file << ":\n"
      << output;
  // The start-up update check says its own line: in the tests it reaches only a closed port, and
  // says so once (the transfer's detail, not the code's text before it as well).
  const std::string check_failed = "velmora: update check failed: ";
  const std::string refused = "Couldn't connect to server";
  std::string said;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(check_failed)) {
      EXPECT_EQ(line.find(refused), line.rfind(refused)) << line;
      continue;
    }
    said += line + "\n";
  }
  EXPECT_NE(said.find(file), std::string::npos)
      << output << (std::filesystem::exists(file) ? "(the file was written)" : "");
  EXPECT_TRUE(said.find("Read-only file system") != std::string::npos ||
              said.find("Permission denied") != std::string::npos)
      << output;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << output;
  ::chmod(folder.c_str(), 0755);
}

}  // namespace
}  // namespace velmora::testing
