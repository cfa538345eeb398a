// The install location is missing between the two moves of the swap's fallback: a quit of the
// program waits until the swap, or its roll-back, has ended, so it never leaves no program.
#pragma once

#include <chrono>

namespace velmora::updater {

// Held across the moves. The quit signals are held back in the holding thread (a process with
// no other thread, the privileged installer, ends by them only afterwards), and
// wait_for_swaps_to_end sees the swap as running. Once the quit has waited, no swap may begin:
// the guard is then not admitted, and its holder must not move anything.
class SwapGuard {
 public:
  SwapGuard();
  ~SwapGuard();
  SwapGuard(const SwapGuard&) = delete;
  SwapGuard& operator=(const SwapGuard&) = delete;

  [[nodiscard]] bool admitted() const { return admitted_; }

 private:
  bool admitted_ = false;
};

// The quit's wait: until no swap is running, at most `limit`; true when none is. Whatever the
// outcome, no swap begins afterwards (the process ends right after).
[[nodiscard]] bool wait_for_swaps_to_end(std::chrono::milliseconds limit);

}  // namespace velmora::updater
