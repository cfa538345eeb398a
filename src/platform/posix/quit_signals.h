// SIGTERM, SIGINT and SIGHUP from the first moment of the start: until the event loop takes them
// over, a handler only records that one came, and the start-up looks at the record where it can
// end cleanly (no socket file left, status 0).
#pragma once

#include <signal.h>

namespace velmora::posix {

// The three quit signals: SIGTERM, SIGINT and SIGHUP.
[[nodiscard]] sigset_t quit_signal_set();

// Installs the recording handler for the three signals and unblocks them, so that one held
// back across an exec (hold_quit_signals) is recorded now.
void catch_quit_signals();
// Whether one of the three has come since catch_quit_signals.
[[nodiscard]] bool quit_signal_caught();
// Blocks the three: one that comes now waits, also across an exec, until the next
// catch_quit_signals.
void hold_quit_signals();

}  // namespace velmora::posix
