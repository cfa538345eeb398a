// Whether the process relaunches when it ends: the install task's restart marks it, a quit the
// system asks for (SIGTERM, SIGINT, SIGHUP) drops a restart that has not happened yet and keeps
// any later one from being marked, and the main thread fixes the answer as its last step.
#pragma once

#include <atomic>
#include <mutex>

namespace velmora {

class RestartMark {
 public:
  // Marks a restart, unless the system asked the program to end or the answer is fixed: the
  // mark is either set before the decision or never.
  void request() {
    std::lock_guard lock(mutex_);
    if (!system_quit_ && !decided_.load()) restart_ = true;
  }
  // The system asked the program to end: the new version starts at the next launch.
  void system_quit() {
    std::lock_guard lock(mutex_);
    system_quit_ = true;
    if (!decided_.load()) restart_ = false;
  }
  // Main thread, the last step before the process ends: whether to relaunch, fixed from here on.
  [[nodiscard]] bool decide() {
    std::lock_guard lock(mutex_);
    decided_.store(true);
    return restart_;
  }
  [[nodiscard]] bool decided() const { return decided_.load(); }
  [[nodiscard]] bool requested() {
    std::lock_guard lock(mutex_);
    return restart_;
  }

 private:
  std::mutex mutex_;
  bool restart_ = false;
  bool system_quit_ = false;
  std::atomic<bool> decided_{false};
};

}  // namespace velmora
