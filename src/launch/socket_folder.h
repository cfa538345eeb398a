// The folder of the single-instance socket: one only the user can enter, which no other user
// can make first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/local_socket.h"

namespace velmora {

struct SocketFolderChoice {
  posix::SocketFolder folder;  // empty path: no usable folder, the launch runs unconnected
  // Where else a running copy may listen: the cache fallback when the runtime folder is used
  // (a copy started while the runtime folder was missing listens there).
  std::vector<std::filesystem::path> other_folders;
  // The folder of the launch lock, the same whichever of the two folders is chosen: the cache
  // fallback when there is one, else the chosen folder.
  posix::SocketFolder lock_folder;
  // The one line for the standard error stream when XDG_RUNTIME_DIR was set but refused.
  std::optional<std::string> refusal;
};

// XDG_RUNTIME_DIR (runtime_setting) when it is a real folder of the user's that no other may
// enter; otherwise "velmora/socket" in the user's cache folder (made private when missing).
// The cache fallback is also where the lock lives and, beside the runtime folder, where a
// running copy is looked for.
// A shared folder in /tmp would let another user make it first.
[[nodiscard]] SocketFolderChoice choose_socket_folder(
    const std::optional<std::string>& runtime_setting,
    const std::optional<std::filesystem::path>& cache_folder);
// The same with this process's environment.
[[nodiscard]] SocketFolderChoice choose_socket_folder();

}  // namespace velmora
