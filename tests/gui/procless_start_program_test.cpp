// The built program started where /proc is missing (an empty file system mounted over it in a
// mount namespace of the test's own): the entry cannot tell its own folder, so it ends with the
// start-failure status and one clear line, never running a program found through argv[0], and
// leaves no socket.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "config/build_config.h"
#include "gui_harness.h"
#include "launch/launch_role.h"
#include "program_lock.h"
#include "program_runner.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(ProclessStart, WithoutProcTheStartFailsWithAClearLineAndNoSocket) {
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (::geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  g_autofree gchar* unshare = g_find_program_in_path("unshare");
  if (unshare == nullptr) GTEST_SKIP() << "unshare is missing";
  ProgramLock lock;
  TestFolder home;
  ProgramOptions options;
  options.out = ProgramStream::kCaptured;
  options.wrapper = {unshare,
                     "--mount",
                     "--propagation",
                     "private",
                     "--fork",
                     "sh",
                     "-c",
                     "mount -t tmpfs none /proc && exec \"$0\" \"$@\""};
  ProgramRun program(home.path(), options);
  ASSERT_TRUE(program.started());
  EXPECT_EQ(program.wait_for_exit(20s), 101) << program.output();
  EXPECT_NE(program.output().find("the program's own folder is unknown"), std::string::npos)
      << program.output();
  EXPECT_FALSE(fs::exists(runtime_folder(home.path()) / socket_file_name(config::kIdentifier)));
}

}  // namespace
}  // namespace velmora::testing
