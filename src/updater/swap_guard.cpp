#include "updater/swap_guard.h"

#include <pthread.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>

#include "platform/posix/quit_signals.h"

namespace velmora::updater {
namespace {

struct RunningSwaps {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
  bool quit_waited = false;  // closed under the same lock as the wait's end: never reopened
};

RunningSwaps& running_swaps() {
  // Never destroyed: the process's end may come from any thread while one waits.
  static auto* swaps = new RunningSwaps;
  return *swaps;
}

thread_local sigset_t held_before;

}  // namespace

SwapGuard::SwapGuard() {
  const sigset_t set = posix::quit_signal_set();
  (void)::pthread_sigmask(SIG_BLOCK, &set, &held_before);
  auto& swaps = running_swaps();
  {
    std::lock_guard lock(swaps.mutex);
    admitted_ = !swaps.quit_waited;
    if (admitted_) ++swaps.count;
  }
  if (!admitted_) (void)::pthread_sigmask(SIG_SETMASK, &held_before, nullptr);
}

SwapGuard::~SwapGuard() {
  if (!admitted_) return;
  auto& swaps = running_swaps();
  {
    std::lock_guard lock(swaps.mutex);
    --swaps.count;
  }
  swaps.ended.notify_all();
  (void)::pthread_sigmask(SIG_SETMASK, &held_before, nullptr);
}

bool wait_for_swaps_to_end(std::chrono::milliseconds limit) {
  auto& swaps = running_swaps();
  std::unique_lock lock(swaps.mutex);
  const bool ended = swaps.ended.wait_for(lock, limit, [&] { return swaps.count == 0; });
  swaps.quit_waited = true;
  return ended;
}

}  // namespace velmora::updater
