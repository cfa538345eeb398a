/*
 * Builds and uses the Unix-domain stream sockets that carry one launch's hand-over to the running
 * copy. listen_at makes a non-blocking, owner-only listener, accept_from takes its connections as
 * non-blocking sockets, and read_to_end drains each one until the peer closes, within a byte cap
 * and a deadline. On the other side, connect_to dials the same path and refuses a listener run by
 * another user, and send_all writes the payload. Every path goes through socket_address, so both
 * ends share one length limit; errors travel as errno values, and Fd closes each descriptor when
 * it goes out of scope.
 */
#include "shell/single_instance_socket.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace velmora {
namespace {

// The longest socket path both ends accept (the shortest limit among the systems the
// application runs on).
constexpr std::size_t kMaxPathBytes = 103;

// A path of up to 103 bytes is copied without a terminator; the value-initialised address leaves
// the bytes after it zero, so the name stays terminated. A 104-byte path, or one holding a zero
// byte, gives EINVAL before any socket is made.
std::expected<sockaddr_un, int> socket_address(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() > kMaxPathBytes || text.find('\0') != std::string::npos) {
    return std::unexpected(EINVAL);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, text.data(), text.size());
  return address;
}

// SO_PEERCRED reports the credentials the peer had when it connected; a failed query gives
// nothing, which peer_is_this_user counts as another user.
std::optional<ucred> peer_credentials(const Fd& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials;
}

}  // namespace

// The self-move check keeps the descriptor from being closed under itself; the source is left at
// -1, so its destructor closes nothing.
Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

// Example: "a.b-c" gives "a_b_c_si.sock"; other characters pass unchanged.
std::string socket_file_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name + "_si.sock";
}

bool peer_is_this_user(const Fd& socket) {
  const auto credentials = peer_credentials(socket);
  // Compared with the effective user id, the one whose permissions govern the socket file.
  return credentials && credentials->uid == geteuid();
}

SocketResult connect_to(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  // No SOCK_NONBLOCK here, so connect and the later sends block; SOCK_CLOEXEC keeps the descriptor
  // from programs this process runs.
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(errno);
  int result = 0;
  do {
    result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return std::unexpected(errno);
  // The socket lives in a shared folder: never hand this user's arguments to another's.
  if (!peer_is_this_user(socket)) return std::unexpected(EPERM);
  return socket;
}

// A send may take only part of the bytes; the view is advanced past what went and the rest is sent
// again, and an interrupted send is simply repeated.
std::expected<void, int> send_all(const Fd& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

SocketResult listen_at(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(errno);
  // The file that bind creates takes the socket's mode: no other user may connect.
  if (::fchmod(socket.get(), S_IRUSR | S_IWUSR) != 0) return std::unexpected(errno);
  // When a file already exists at path, bind fails and the error is returned; nothing here removes
  // the old file.
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(errno);
  }
  // -1: the system's largest backlog.
  if (::listen(socket.get(), -1) != 0) return std::unexpected(errno);
  return socket;
}

// The listener is non-blocking, so with no connection waiting accept4 fails with EAGAIN, which is
// returned like any error; only EINTR is retried.
SocketResult accept_from(const Fd& listener) {
  while (true) {
    Fd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (socket.valid()) return socket;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

std::optional<std::string> read_to_end(const Fd& socket, const ReadLimits& limits) {
  // The deadline is fixed once, so it bounds the whole read rather than each wait.
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  std::string bytes;
  char chunk[8192];
  while (true) {
    const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (got == 0) return bytes;
    if (got > 0) {
      // The cap is checked before appending: a total of exactly max_bytes is accepted, one byte
      // more gives nothing.
      if (bytes.size() + static_cast<std::size_t>(got) > limits.max_bytes) return std::nullopt;
      bytes.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    // The remaining time is truncated to whole milliseconds, so less than one millisecond left
    // counts as expired.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{socket.get(), POLLIN, 0};
    // Whether poll reports data, times out or is interrupted, the loop goes back to recv. After a
    // timeout recv gives EAGAIN again and the expired deadline ends the read. Example: with a 5000
    // ms deadline and a silent peer, one wait of about 5000 ms passes, then the read gives
    // nothing.
    if (::poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return std::nullopt;
    }
  }
}

}  // namespace velmora
