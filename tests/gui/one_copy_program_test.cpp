// The built program launched many times at once and under changing folders: exactly one copy
// runs, every other launch hands over and ends with 0, and the copy's socket stays in place
// whatever the other launches do. A flood of clients that connect and close loses no real
// launch's address.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/build_config.h"
#include "connection_witness.h"
#include "gui_harness.h"
#include "launch/launch_role.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/local_socket.h"
#include "program_lock.h"
#include "program_runner.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

ProgramOptions copy_options(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> set_env = {}) {
  ProgramOptions options;
  options.args = std::move(args);
  // The toolkit's warning about a missing accessibility bus is not the program's output.
  options.set_env = {{"NO_AT_BRIDGE", "1"}};
  options.set_env.insert(options.set_env.end(), set_env.begin(), set_env.end());
  options.out = ProgramStream::kCaptured;
  options.err = ProgramStream::kCaptured;
  return options;
}

TEST(OneCopyProgram, TwentySimultaneousFirstLaunchesLeaveOneCopyAndItsSocket) {
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  ProgramLock lock;
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    TestFolder home;
    const auto socket = runtime_folder(home.path()) / socket_file_name(config::kIdentifier);
    std::vector<std::unique_ptr<ProgramRun>> launches;
    for (int i = 0; i < 20; ++i) {
      launches.push_back(std::make_unique<ProgramRun>(home.path(), copy_options({})));
      ASSERT_TRUE(launches.back()->started());
    }
    // Every launch but one hands over and ends with 0.
    const auto ended = [&] {
      int count = 0;
      for (const auto& launch : launches) count += launch->running() ? 0 : 1;
      return count;
    };
    ASSERT_TRUE(wait_until([&] { return ended() >= 19; }, 60s)) << ended() << " ended";
    ProgramRun* survivor = nullptr;
    for (auto& launch : launches) {
      if (launch->running()) {
        survivor = launch.get();
      } else {
        EXPECT_EQ(launch->wait_for_exit(0ms), 0) << launch->output();
      }
    }
    ASSERT_NE(survivor, nullptr) << "no copy is running";
    ASSERT_TRUE(wait_until([&] { return survivor->portal_windows().size() == 1; }))
        << survivor->output();
    // Its window up, the copy has come through its start: it still runs, the only one.
    EXPECT_EQ(ended(), 19) << "no copy is left running";
    // The survivor's socket outlived every other process, and answers.
    EXPECT_TRUE(posix::connect_to(socket)) << "the running copy's socket is gone";
    ::kill(survivor->pid(), SIGTERM);
    EXPECT_EQ(survivor->wait_for_exit(20s), 0) << survivor->output();
    EXPECT_FALSE(fs::exists(socket));
  }
}

TEST(OneCopyProgram, ARuntimeFolderMadeAfterTheFirstLaunchYieldsNoSecondCopy) {
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  ProgramLock lock;
  TestFolder home;
  const fs::path runtime = home.path() / "run-later";
  const auto fallback_socket =
      home.path() / ".cache" / "velmora" / "socket" / socket_file_name(config::kIdentifier);
  ConnectionWitness witness;
  ASSERT_NE(witness.port(), 0u);
  ProgramRun first(home.path(), copy_options({}, {{"XDG_RUNTIME_DIR", runtime.string()}}));
  ASSERT_TRUE(wait_until([&] {
    return first.portal_windows().size() == 1 && fs::exists(fallback_socket);
  })) << first.output();
  // Made meanwhile, as a settings backend does: the user's own, closed to others.
  fs::create_directory(runtime);
  fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
  ProgramRun second(home.path(),
                    copy_options({witness.address()}, {{"XDG_RUNTIME_DIR", runtime.string()}}));
  EXPECT_EQ(second.wait_for_exit(20s), 0) << second.output();
  EXPECT_TRUE(wait_until([&] { return witness.connected(); })) << "the address was lost";
  EXPECT_TRUE(first.running());
  EXPECT_FALSE(fs::exists(runtime / socket_file_name(config::kIdentifier)))
      << "a second copy listens in the new runtime folder";
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait_for_exit(20s), 0) << first.output();
  EXPECT_FALSE(fs::exists(fallback_socket));
}

TEST(OneCopyProgram, AConnectAndCloseFloodLosesNoRealLaunchsAddress) {
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  ProgramLock lock;
  TestFolder home;
  const auto socket = runtime_folder(home.path()) / socket_file_name(config::kIdentifier);
  ProgramRun first(home.path(), copy_options({}));
  ASSERT_TRUE(wait_until([&] { return first.portal_windows().size() == 1 && fs::exists(socket); }))
      << first.output();

  // Eight clients at a time that connect and close without a word, and two that stay idle.
  std::atomic<bool> flooding{true};
  std::vector<std::thread> flood;
  for (int i = 0; i < 10; ++i) {
    flood.emplace_back([&, idle = i >= 8] {
      while (flooding.load()) {
        auto client = posix::connect_to(socket, {.connect = 200ms, .send = 200ms});
        std::this_thread::sleep_for(idle && client ? 300ms : 2ms);
      }
    });
  }
  std::vector<std::unique_ptr<ConnectionWitness>> witnesses;
  for (int i = 0; i < 20; ++i) {
    witnesses.push_back(std::make_unique<ConnectionWitness>());
    ASSERT_NE(witnesses.back()->port(), 0u);
  }
  // A launch's connection may queue behind the flood's: its address is given as long as a
  // hand-over under a flood was seen to take on a loaded machine, twice over, since the point is
  // that none is lost, not how soon it comes.
  constexpr auto kHandOverLimit = 90s;
  int reached = 0;
  for (const auto& witness : witnesses) {
    ProgramRun second(home.path(), copy_options({witness->address()}));
    EXPECT_EQ(second.wait_for_exit(20s), 0) << second.output();
    // One after another, so that no navigation replaces the one before it. A lost address
    // ends the launches: the rest would only wait as long again.
    if (!wait_until([&] { return witness->connected(); }, kHandOverLimit)) break;
    ++reached;
  }
  flooding.store(false);
  for (auto& thread : flood) thread.join();
  EXPECT_EQ(reached, 20);
  ::kill(first.pid(), SIGTERM);
  EXPECT_EQ(first.wait_for_exit(20s), 0) << first.output();
}

}  // namespace
}  // namespace velmora::testing
