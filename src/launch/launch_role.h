// Whether this launch hands over to the running copy or becomes the first copy: the decision of
// the single-instance service, made before any toolkit is loaded.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "platform/posix/local_socket.h"

namespace velmora {

// "{identifier}_si.sock" with every "." and "-" of the identifier replaced by "_".
[[nodiscard]] std::string socket_file_name(std::string_view identifier);

// The message went to the running copy: the launch ends with status 0.
struct HandedOver {};
// No copy answered: a file a crashed copy left was removed and the socket bound (listener
// invalid when binding or listening failed; the socket file is still this copy's to delete).
struct FirstCopy {
  posix::Fd listener;
  std::filesystem::path socket;
};
// The folder is unusable, or the hand-over failed otherwise: neither hand over nor listen.
struct Unconnected {};

using LaunchRole = std::variant<HandedOver, FirstCopy, Unconnected>;

// Prepares the folder, connects to the socket in it and sends message; every failure is
// silent.
[[nodiscard]] LaunchRole decide_launch_role(const posix::SocketFolder& folder,
                                            const std::filesystem::path& socket,
                                            std::string_view message,
                                            const posix::ConnectLimits& limits = {});

}  // namespace velmora
