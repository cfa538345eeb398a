// The test build of the program (its update server on 127.0.0.1) ended by the system at the
// moments where other threads still work: during the start-up check's TLS set-up, and between
// the two moves of the folder swap where the atomic exchange is refused. Every such quit ends
// with status 0, no socket left and a whole program folder.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "config/build_config.h"
#include "file_text.h"
#include "gui_harness.h"
#include "launch/launch_role.h"
#include "program_lock.h"
#include "program_runner.h"
#include "signed_release.h"
#include "update_server.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

TEST(QuitAtAnyMoment, AQuitSignalDuringTheFirstChecksSetUpEndsWithZero) {
  const fs::path build = VELMORA_RESTART_TEST_DIR;
  if (!fs::exists(build / "bin" / "velmora")) {
    GTEST_SKIP() << "the restart test build is missing (it needs minisign and openssl)";
  }
  ProgramLock lock;
  TestFolder home;
  fs::create_directories(home.path() / "server");
  UpdateServer server(home.path() / "server", restart_build_certificates(build),
                      VELMORA_RESTART_TEST_PORT);
  ASSERT_TRUE(server.running()) << "port " << VELMORA_RESTART_TEST_PORT << " is taken";
  server.set_routes({{"/latest.json", {{"status", 204}, {"body", ""}}}});
  const auto socket = runtime_folder(home.path()) / socket_file_name(config::kIdentifier);

  // Swept over 0.3 to 1.5 seconds after the launch, where the check sets up its connection.
  constexpr int kTrials = 50;
  const int signals[] = {SIGTERM, SIGINT, SIGHUP};
  for (int trial = 0; trial < kTrials; ++trial) {
    const auto delay = 300ms + trial * 1200ms / (kTrials - 1);
    SCOPED_TRACE("after " + std::to_string(delay.count()) + " ms, signal " +
                 std::to_string(signals[trial % 3]));
    ProgramOptions options;
    options.program = build / "bin" / "velmora";
    options.set_env = {{"NO_AT_BRIDGE", "1"}};
    options.out = ProgramStream::kDiscarded;
    ProgramRun program(home.path(), options);
    ASSERT_TRUE(program.started());
    std::this_thread::sleep_for(delay);
    ::kill(program.pid(), signals[trial % 3]);
    EXPECT_EQ(program.wait_for_exit(30s), 0) << program.output();
    EXPECT_FALSE(fs::exists(socket)) << "the socket was left";
  }
}

TEST(QuitAtAnyMoment, ASignalBetweenTheSwapsTwoMovesLeavesTheFolderWhole) {
  const fs::path build = VELMORA_RESTART_TEST_DIR;
  if (!fs::exists(build / "bin" / "velmora")) {
    GTEST_SKIP() << "the restart test build is missing (it needs minisign and openssl)";
  }
  if (!window_manager_running()) GTEST_SKIP() << "focusing the prompt needs a window manager";
  ProgramLock lock;
  TestFolder home;
  ASSERT_FALSE(home.path().empty());
  const fs::path prefix = home.path() / "prefix";
  ASSERT_TRUE(command_succeeds({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BINARY_DIR,
                                "--component", "restart-test", "--prefix", prefix.string()}));
  const fs::path program_dir = prefix / "lib" / "velmora";

  // The new version: a program that records that it was started.
  const fs::path release = home.path() / "release" / "velmora";
  const Release signed_release = make_release(
      home.path(), "release", "#!/bin/sh\ntouch \"$(dirname \"$0\")/relaunched\"\n", build);
  fs::create_directories(home.path() / "server");
  UpdateServer server(home.path() / "server", restart_build_certificates(build),
                      VELMORA_RESTART_TEST_PORT);
  ASSERT_TRUE(server.running()) << "port " << VELMORA_RESTART_TEST_PORT << " is taken";
  offer(server, signed_release);

  // The test build's seam: the exchange refused, a pause between the moves.
  const fs::path paused = home.path() / "between-the-moves";
  ProgramOptions options;
  options.program = prefix / "bin" / "velmora";
  options.set_env = {{"VELMORA_TEST_SWAP_FALLBACK", "1"},
                     {"VELMORA_TEST_SWAP_PAUSE_FILE", paused.string()}};
  ProgramRun program(home.path(), options);
  ASSERT_TRUE(program.started());
  ASSERT_NO_FATAL_FAILURE(accept_update_prompt(program));
  ASSERT_TRUE(wait_until([&] { return fs::exists(paused); }, 60s)) << program.output();
  ASSERT_FALSE(fs::exists(program_dir)) << "not between the moves";

  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait_for_exit(30s), 0) << program.output();
  // The swap ended before the process: the new version is whole in its place.
  EXPECT_EQ(read_file(program_dir / "velmora"), read_file(release / "velmora"));
  EXPECT_EQ(read_file(program_dir / "velmora.bundle"), "velmora\n");
  // A quit the system asked for starts no new version now.
  std::this_thread::sleep_for(2s);
  EXPECT_FALSE(fs::exists(program_dir / "relaunched"));
  EXPECT_FALSE(fs::exists(runtime_folder(home.path()) / socket_file_name(config::kIdentifier)));
}

}  // namespace
}  // namespace velmora::testing
