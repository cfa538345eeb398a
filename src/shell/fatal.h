// The shell's fatal stop, for faults that only a broken build or system can cause (a built-in
// address that does not parse, a thread that cannot be started).
#pragma once

#include <string_view>

namespace velmora {

// Writes the message as one line to the standard error stream and ends the process at once
// with status 101, without the orderly shut-down.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace velmora
