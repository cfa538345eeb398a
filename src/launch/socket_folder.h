// The folder of the single-instance socket: one only the user can enter, which no other user
// can make first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/posix/local_socket.h"

namespace velmora {

struct SocketFolderChoice {
  posix::SocketFolder folder;  // empty path: no usable folder, the launch runs unconnected
  // The one line for the standard error stream when XDG_RUNTIME_DIR was set but refused.
  std::optional<std::string> refusal;
};

// XDG_RUNTIME_DIR (runtime_setting) when it is a real folder of the user's that no other may
// enter; otherwise "velmora/socket" in the user's cache folder (made private when missing).
// A shared folder in /tmp would let another user make it first.
[[nodiscard]] SocketFolderChoice choose_socket_folder(
    const std::optional<std::string>& runtime_setting,
    const std::optional<std::filesystem::path>& cache_folder);
// The same with this process's environment.
[[nodiscard]] SocketFolderChoice choose_socket_folder();

}  // namespace velmora
