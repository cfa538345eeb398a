// Work that runs on a thread of its own, which nobody joins.
#pragma once

#include <expected>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora {

// Starts work on a new detached thread. The error is the system's reason when no thread could
// be started (std::thread reports that by throwing, which must not cross a C callback or a
// module boundary).
template <class Work>
[[nodiscard]] std::expected<void, std::string> start_detached_thread(Work&& work) {
  try {
    std::thread(std::forward<Work>(work)).detach();
  } catch (const std::system_error& error) {
    return std::unexpected(std::string(error.what()));
  }
  return {};
}

}  // namespace velmora
