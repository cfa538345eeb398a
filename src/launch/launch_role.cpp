#include "launch/launch_role.h"

#include <system_error>
#include <utility>

namespace velmora {

std::string socket_file_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name + "_si.sock";
}

LaunchRole decide_launch_role(const posix::SocketFolder& folder,
                              const std::filesystem::path& socket, std::string_view message,
                              const posix::ConnectLimits& limits) {
  using posix::SystemFailure;
  if (folder.path.empty() || !posix::prepare_socket_folder(folder)) return Unconnected{};
  posix::SystemError failure;
  if (auto connected = posix::connect_to(socket, limits)) {
    auto sent = posix::send_all(*connected, message);
    if (sent) return HandedOver{};
    failure = sent.error();
  } else {
    failure = connected.error();
  }
  // Nobody there, or a socket nobody listens on: this launch is the first.
  if (failure.failure != SystemFailure::Missing && failure.failure != SystemFailure::Refused) {
    return Unconnected{};
  }
  // A file left by a copy that ended without cleaning up.
  std::error_code ignored;
  std::filesystem::remove(socket, ignored);
  // Bound now, so that a launch right after this one finds the socket.
  auto listener = posix::listen_at(socket);
  return FirstCopy{listener ? std::move(*listener) : posix::Fd(), socket};
}

}  // namespace velmora
