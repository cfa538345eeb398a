/*
 * Wraps eventfd, SO_PEERCRED, accept4 and the /proc/self/exe link so that each gives back an
 * owning Fd, an optional or an error value.
 */
#include "platform/posix/linux_calls.h"

#include <sys/eventfd.h>
#include <sys/socket.h>

namespace velmora::posix::linux_only {

// The counter starts at 0; a write adds to it and it stays readable until a read resets it. On
// failure the Fd holds -1 and is invalid.
Fd event_descriptor() { return Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)); }

std::optional<unsigned> peer_user_id(const Fd& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  // Fails, giving no user id, when the descriptor is not a connected local socket.
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials.uid;
}

std::expected<Fd, SystemError> accept_connection(const Fd& listener) {
  // accept4 sets both flags in the same call, so the new descriptor is never open without
  // close-on-exec.
  Fd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!socket.valid()) return std::unexpected(last_error());
  return socket;
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

}  // namespace velmora::posix::linux_only
