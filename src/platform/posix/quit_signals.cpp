/*
 * A handler sets a lock-free flag that any thread polls, and one shared set blocks or unblocks the
 * three signals per thread.
 */
#include "platform/posix/quit_signals.h"

#include <signal.h>

#include <atomic>
#include <initializer_list>

namespace velmora::posix {
namespace {

// Set from the handler and read by any thread: it must not need a lock.
std::atomic<bool> caught{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void record(int) { caught.store(true); }

}  // namespace

sigset_t quit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

void catch_quit_signals() {
  struct sigaction action {};
  action.sa_handler = record;
  sigemptyset(&action.sa_mask);
  // SA_RESTART: a system call the handler interrupts resumes instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // Unblocking only after the handler is installed sends a signal held since before the exec to
  // record, not the default action.
  const sigset_t set = quit_signal_set();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

bool quit_signal_caught() { return caught.load(); }

void hold_quit_signals() {
  const sigset_t set = quit_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

}  // namespace velmora::posix
