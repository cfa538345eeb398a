// The quit and the swap's fallback (the exchange refused, as on overlayfs): a quit signal between
// the two moves waits until the swap has ended, and once the quit has waited no swap begins, so
// the install location is never left empty.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "in_child.h"
#include "test_folder.h"
#include "updater/install_swap.h"
#include "updater/swap_guard.h"

namespace velmora::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::in_child;

// The real moves, the exchange refused; a hook runs after the first move.
class RefusingSystem final : public InstallSystem {
 public:
  explicit RefusingSystem(std::function<void()> after_first_move = {})
      : after_first_move_(std::move(after_first_move)) {}
  // Every exchange is refused, so swap_into_place falls back to two separate moves; all tests here
  // rely on that fallback path.
  std::error_code exchange(const fs::path&, const fs::path&) override {
    return std::make_error_code(std::errc::invalid_argument);
  }
  // Forwards to the real move and counts each call, failed or not. The hook fires once, after the
  // first move returns, which is the moment between the two moves.
  std::error_code rename(const fs::path& from, const fs::path& to, Replace replace) override {
    const auto error = real_.rename(from, to, replace);
    if (++moves_ == 1 && after_first_move_) after_first_move_();
    return error;
  }
  std::expected<void, std::string> run_privileged(const PrivilegedInstall&) override {
    return std::unexpected("not here");
  }
  // The third test expects 0 here, showing a refused swap never moved anything.
  [[nodiscard]] int moves() const { return moves_; }

 private:
  RealInstallSystem real_;
  std::function<void()> after_first_move_;
  int moves_ = 0;
};

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }
// Reads the whole file; a missing file yields an empty string, which fails the comparisons below.
std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program folder holding "old" and an unpacked update holding "new".
struct Install {
  // The location and its extraction are siblings in the folder. For example, "late" gives "late"
  // and "late-new".
  explicit Install(const fs::path& folder, const std::string& name)
      : location(folder / name), extraction(folder / (name + "-new")) {
    fs::create_directories(location);
    fs::create_directories(extraction);
    write_text(location / "version", "old");
    write_text(extraction / "version", "new");
  }
  fs::path location;
  fs::path extraction;
};

// The hook runs while swap_into_place is between its two moves, so what it records shows the
// swap's state at that moment. Reading the mask with SIG_BLOCK and a null set changes nothing.
TEST(SwapQuit, TheSwapCountsAsRunningBetweenItsMovesWithTheQuitSignalsHeld) {
  const testing::TestFolder folder("velmora-swap");
  const Install install(folder.path(), "velmora");
  in_child([&] {
    auto backup = TempFolder::create(folder.path(), "backup");
    ASSERT_TRUE(backup);
    bool running_between = false;
    bool held_between = false;
    RefusingSystem system([&] {
      // A zero wait returns false while any swap is counted as running.
      running_between = !wait_for_swaps_to_end(0ms);
      sigset_t now;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
      held_between = sigismember(&now, SIGTERM) == 1 && sigismember(&now, SIGINT) == 1 &&
                     sigismember(&now, SIGHUP) == 1;
    });
    EXPECT_TRUE(swap_into_place(system, install.extraction, install.location,
                                backup->path() / "old", *backup));
    EXPECT_TRUE(running_between);
    EXPECT_TRUE(held_between);
    // Once the swap has returned, the same zero wait reports no swap running.
    EXPECT_TRUE(wait_for_swaps_to_end(0ms));
    sigset_t after;
    ::pthread_sigmask(SIG_BLOCK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGTERM), 0) << "the signals stay held after the swap";
  });
  // Checked in the parent: "new" means the second move completed.
  EXPECT_EQ(read_text(install.location / "version"), "new");
}

// A forked child sends itself SIGTERM between the moves. Since the signal is held, it stays
// pending until the second move is done and then kills the child with its default action.
TEST(SwapQuit, ASigtermBetweenTheMovesEndsTheProcessOnlyOnceTheFolderIsWhole) {
  const testing::TestFolder folder("velmora-swap");
  const Install install(folder.path(), "velmora");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The privileged installer's case: no handler, the signal's own default action.
    ::signal(SIGTERM, SIG_DFL);
    auto backup = TempFolder::create(folder.path(), "backup");
    if (!backup) ::_exit(3);
    RefusingSystem system([] { ::kill(::getpid(), SIGTERM); });
    const bool swapped = swap_into_place(system, install.extraction, install.location,
                                         backup->path() / "old", *backup)
                             .has_value();
    ::_exit(swapped ? 4 : 5);  // not reached: the held signal ends the process first
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // If the child exited instead, its status explains why: 3 means no backup folder, while 4 or 5
  // means the signal never ended it.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(read_text(install.location / "version"), "new") << "the folder is not whole";
}

// The quit's wait ended with no swap running, or at its limit with one still between its moves.
class SwapAfterTheQuitsWait : public ::testing::TestWithParam<bool> {};

TEST_P(SwapAfterTheQuitsWait, IsRefusedBeforeItsFirstMoveWithTheOldFolderWhole) {
  // When true, a second thread parks its own swap of "early" between its moves while the quit
  // waits.
  const bool one_running = GetParam();
  const testing::TestFolder folder("velmora-swap");
  const Install early(folder.path(), "early");
  const Install late(folder.path(), "late");
  in_child([&] {
    std::promise<void> between;
    std::promise<void> go_on;
    std::thread running;
    if (one_running) {
      running = std::thread([&] {
        auto backup = TempFolder::create(folder.path(), "backup");
        if (!backup) {
          ADD_FAILURE() << "no backup folder";
          // Releases the main thread even on failure, so its wait below cannot hang.
          between.set_value();
          return;
        }
        // The hook parks this swap mid-way until go_on is set.
        RefusingSystem system([&] {
          between.set_value();
          go_on.get_future().wait();
        });
        EXPECT_TRUE(swap_into_place(system, early.extraction, early.location,
                                    backup->path() / "old", *backup));
      });
      between.get_future().wait();
    }
    // With a swap parked, the 20ms limit expires and the wait returns false; with none running,
    // 0ms returns true. Either way, the quit has now waited.
    EXPECT_EQ(wait_for_swaps_to_end(one_running ? 20ms : 0ms), !one_running);
    // The immediately called lambda confines ASSERT failures to itself. Without it, a failure
    // would leave "running" joinable and parked, and std::thread's destructor would call
    // std::terminate.
    [&] {
      auto backup = TempFolder::create(folder.path(), "backup");
      ASSERT_TRUE(backup);
      RefusingSystem system;
      const auto swapped =
          swap_into_place(system, late.extraction, late.location, backup->path() / "old", *backup);
      ASSERT_FALSE(swapped) << "a swap began after the quit had waited";
      EXPECT_NE(swapped.error().message.find("quitting"), std::string::npos)
          << swapped.error().message;
      EXPECT_NE(swapped.error().kind, InstallErrorKind::PermissionDenied)
          << "the privileged installer would be asked to swap instead";
      // No move happened: both folders keep their contents and no backup copy exists.
      EXPECT_EQ(system.moves(), 0);
      EXPECT_EQ(read_text(late.location / "version"), "old");
      EXPECT_EQ(read_text(late.extraction / "version"), "new");
      EXPECT_FALSE(fs::exists(backup->path() / "old"));
      sigset_t now;
      ::pthread_sigmask(SIG_BLOCK, nullptr, &now);
      EXPECT_EQ(sigismember(&now, SIGTERM), 0) << "a refused swap left the quit signals held";
    }();
    if (one_running) {
      // Releases the parked swap, which may still finish its second move; only swaps starting
      // after the wait are refused.
      go_on.set_value();
      running.join();
      EXPECT_EQ(read_text(early.location / "version"), "new") << "the running swap was let end";
    }
  });
}

// Names the two cases NoneRunning and OneStillRunning.
INSTANTIATE_TEST_SUITE_P(Quits, SwapAfterTheQuitsWait, ::testing::Values(false, true),
                         [](const auto& info) {
                           return std::string(info.param ? "OneStillRunning" : "NoneRunning");
                         });

}  // namespace
}  // namespace velmora::updater
