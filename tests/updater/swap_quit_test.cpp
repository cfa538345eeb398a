// A quit signal between the two moves of the swap's fallback (the exchange refused, as on
// overlayfs): it waits until the swap has ended, so the install location is never left empty.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "test_folder.h"
#include "updater/install_swap.h"
#include "updater/swap_guard.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The real moves, the exchange refused; a hook runs after the first move.
class RefusingSystem final : public InstallSystem {
 public:
  explicit RefusingSystem(std::function<void()> after_first_move)
      : after_first_move_(std::move(after_first_move)) {}
  std::error_code exchange(const fs::path&, const fs::path&) override {
    return std::make_error_code(std::errc::invalid_argument);
  }
  std::error_code rename(const fs::path& from, const fs::path& to, Replace replace) override {
    const auto error = real_.rename(from, to, replace);
    if (++moves_ == 1 && after_first_move_) after_first_move_();
    return error;
  }
  std::expected<void, std::string> run_privileged(const PrivilegedInstall&) override {
    return std::unexpected("not here");
  }

 private:
  RealInstallSystem real_;
  std::function<void()> after_first_move_;
  int moves_ = 0;
};

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SwapQuit, TheSwapCountsAsRunningBetweenItsMovesWithTheQuitSignalsHeld) {
  const testing::TestFolder folder("velmora-swap");
  const fs::path location = folder.path() / "velmora";
  const fs::path extraction = folder.path() / "new";
  fs::create_directories(location);
  fs::create_directories(extraction);
  write_text(extraction / "version", "new");
  auto backup = TempFolder::create(folder.path(), "backup");
  ASSERT_TRUE(backup);
  bool running_between = false;
  bool held_between = false;
  RefusingSystem system([&] {
    running_between = !wait_for_swaps_to_end(0ms);
    sigset_t now;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
    held_between = sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGINT) == 1 &&
                   sigismember(&now, SIGHUP) == 1;
  });
  ASSERT_TRUE(swap_into_place(system, extraction, location, backup->path() / "old", *backup));
  EXPECT_TRUE(running_between);
  EXPECT_TRUE(held_between);
  EXPECT_TRUE(wait_for_swaps_to_end(0ms));
  sigset_t after;
  ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(sigismember(&after, SIGTERM), 0) << "the signals stay held after the swap";
  EXPECT_EQ(read_text(location / "version"), "new");
}

TEST(SwapQuit, ASigtermBetweenTheMovesEndsTheProcessOnlyOnceTheFolderIsWhole) {
  const testing::TestFolder folder("velmora-swap");
  const fs::path location = folder.path() / "velmora";
  const fs::path extraction = folder.path() / "new";
  fs::create_directories(location);
  fs::create_directories(extraction);
  write_text(extraction / "version", "new");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The privileged installer's case: no handler, the signal's own default action.
    ::signal(SIGTERM, SIG_DFL);
    auto backup = TempFolder::create(folder.path(), "backup");
    if (!backup) ::_exit(3);
    RefusingSystem system([] { ::kill(::getpid(), SIGTERM); });
    const bool swapped =
        swap_into_place(system, extraction, location, backup->path() / "old", *backup).has_value();
    ::_exit(swapped ? 4 : 5);  // not reached: the held signal ends the process first
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(read_text(location / "version"), "new") << "the folder is not whole";
}

}  // namespace
}  // namespace velmora::updater
