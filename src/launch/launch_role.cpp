#include "launch/launch_role.h"

#include <system_error>
#include <utility>

#include "platform/posix/file_lock.h"

namespace velmora {

std::string socket_file_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name + "_si.sock";
}

namespace {

enum class Answer { HandedOver, Nobody, Unreachable };

Answer hand_over_at(const std::filesystem::path& socket, std::string_view message,
                    const posix::ConnectLimits& limits) {
  using posix::SystemFailure;
  posix::SystemError failure;
  if (auto connected = posix::connect_to(socket, limits)) {
    auto sent = posix::send_all(*connected, message);
    if (sent) return Answer::HandedOver;
    failure = sent.error();
  } else {
    failure = connected.error();
  }
  // Nobody there, or a socket nobody listens on.
  if (failure.failure == SystemFailure::Missing || failure.failure == SystemFailure::Refused) {
    return Answer::Nobody;
  }
  return Answer::Unreachable;
}

// The lock, or none where it cannot be taken (the decision is then made without it).
posix::Fd take_launch_lock(const posix::SocketFolder& folder, const std::filesystem::path& socket) {
  if (!posix::prepare_socket_folder(folder)) return {};
  auto lock = posix::lock_file(folder.path / (socket.filename().native() + ".lock"));
  return lock ? std::move(*lock) : posix::Fd();
}

}  // namespace

LaunchRole decide_launch_role(const posix::SocketFolder& folder,
                              const std::filesystem::path& socket, std::string_view message,
                              const LaunchLookup& lookup, const posix::ConnectLimits& limits) {
  if (folder.path.empty() || !posix::prepare_socket_folder(folder)) return Unconnected{};
  // Held from the first connection attempt until the socket listens.
  const posix::Fd lock =
      take_launch_lock(lookup.lock_folder.path.empty() ? folder : lookup.lock_folder, socket);

  std::vector<std::filesystem::path> places = {socket};
  for (const auto& other : lookup.other_folders) {
    if (other == folder.path) continue;
    if (posix::prepare_socket_folder({other, posix::FolderCreation::Existing})) {
      places.push_back(other / socket.filename());
    }
  }
  for (const auto& place : places) {
    switch (hand_over_at(place, message, limits)) {
      case Answer::HandedOver:
        return HandedOver{};
      case Answer::Unreachable:
        return Unconnected{};
      case Answer::Nobody:
        break;
    }
  }
  // A file left by a copy that ended without cleaning up; removed only under the lock, so
  // never the socket another launch has just bound.
  std::error_code ignored;
  std::filesystem::remove(socket, ignored);
  // Bound now, so that a launch right after this one finds the socket.
  auto listener = posix::listen_at(socket);
  if (!listener) return FirstCopy{posix::Fd(), socket, std::nullopt};
  return FirstCopy{std::move(*listener), socket, posix::file_identity(socket)};
}

}  // namespace velmora
