// The shell as the entry program starts it, handed a listening socket, but with a listener-path
// entry that names another file: the shell removes at exit only the socket it was handed, so
// that file survives.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "file_text.h"
#include "gui_harness.h"
#include "program_lock.h"
#include "program_runner.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Binds and listens at argv[1], names argv[2] as the listener's path, and becomes argv[3...]
// with the listener open, as the entry program hands it over.
constexpr const char* kHandOver = R"(import os, socket, sys
listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(sys.argv[1])
listener.listen()
os.set_inheritable(listener.fileno(), True)
os.environ["VELMORA_LISTENER_FD"] = str(listener.fileno())
os.environ["VELMORA_LISTENER_PATH"] = sys.argv[2]
os.execv(sys.argv[3], sys.argv[3:])
)";

TEST(ListenerPathProgram, AnotherFileNamedAsTheListenersPathSurvivesTheShellsExit) {
  const fs::path shell = program_path().parent_path() / "velmora-shell";
  if (!fs::exists(shell)) GTEST_SKIP() << "the program is not built";
  ProgramLock lock;
  TestFolder home;
  const fs::path victim = home.path() / "victim";
  write_file(victim, "keep me");
  ProgramOptions options;
  options.program = shell;
  options.wrapper = {"/usr/bin/python3", "-c", kHandOver, (home.path() / "handed.sock").string(),
                     victim.string()};
  ProgramRun program(home.path(), options);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(wait_until([&] { return !program.portal_windows().empty(); }, 60s))
      << program.output();
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  EXPECT_EQ(program.wait_for_exit(20s), 0) << program.output();
  EXPECT_EQ(read_file(victim), "keep me");
}

}  // namespace
}  // namespace velmora::testing
