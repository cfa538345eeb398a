// Starting a helper program from an argument vector (never through a shell of our own making)
// and waiting for it.
#pragma once

#include <optional>
#include <span>
#include <string>

namespace velmora::updater {

// Runs argv[0] (an absolute path, or a name searched in PATH) with argv and waits for it. Gives
// the exit status, or none when it could not be started or did not exit normally.
[[nodiscard]] std::optional<int> run_and_wait(std::span<const std::string> argv);

}  // namespace velmora::updater
