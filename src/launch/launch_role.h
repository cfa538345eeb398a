// Whether this launch hands over to the running copy or becomes the first copy: the decision of
// the single-instance service, made before any toolkit is loaded.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/posix/file_identity.h"
#include "platform/posix/local_socket.h"

namespace velmora {

// "{identifier}_si.sock" with every "." and "-" of the identifier replaced by "_".
[[nodiscard]] std::string socket_file_name(std::string_view identifier);

// The message went to the running copy: the launch ends with status 0.
struct HandedOver {};
// No copy answered: a file a crashed copy left was removed and the socket bound (listener
// invalid when binding or listening failed). The copy removes the socket file only while it
// is still the one it bound (identity).
struct FirstCopy {
  posix::Fd listener;
  std::filesystem::path socket;
  std::optional<posix::FileIdentity> identity;
};
// The folder is unusable, or the hand-over failed otherwise: neither hand over nor listen.
struct Unconnected {};

using LaunchRole = std::variant<HandedOver, FirstCopy, Unconnected>;

// Where else to look for a running copy, and where the launch lock lives.
struct LaunchLookup {
  // Other folders a running copy may listen in (each used only when it passes the folder
  // check), the socket under the same file name.
  std::vector<std::filesystem::path> other_folders;
  // The folder of the lock file; empty: the socket's own folder.
  posix::SocketFolder lock_folder;
};

// Prepares the folder, then, holding the launch lock, connects to the socket in it and in the
// other folders and sends message to the first that answers; when none does, removes a file
// left at the socket path and binds it before letting the lock go. So launches at the same
// moment decide one after another and exactly one becomes the first copy. Every failure is
// silent.
[[nodiscard]] LaunchRole decide_launch_role(const posix::SocketFolder& folder,
                                            const std::filesystem::path& socket,
                                            std::string_view message,
                                            const LaunchLookup& lookup = {},
                                            const posix::ConnectLimits& limits = {});

}  // namespace velmora
