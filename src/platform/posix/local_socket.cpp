#include "platform/posix/local_socket.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace velmora::posix {
namespace {

// The longest socket path both ends accept (the shortest limit among the systems the
// application runs on).
constexpr std::size_t kMaxPathBytes = 103;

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

std::optional<ucred> peer_credentials(const Fd& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials;
}

}  // namespace

bool peer_is_this_user(const Fd& socket) {
  const auto credentials = peer_credentials(socket);
  return credentials && credentials->uid == geteuid();
}

SocketFolder default_socket_folder(const char* runtime_dir, unsigned uid) {
  if (runtime_dir != nullptr && runtime_dir[0] == '/') {
    return SocketFolder{runtime_dir, FolderCreation::Existing};
  }
  return SocketFolder{std::filesystem::path("/tmp") / ("velmora-" + std::to_string(uid)),
                      FolderCreation::MakeIfMissing};
}

SocketFolder default_socket_folder() {
  return default_socket_folder(std::getenv("XDG_RUNTIME_DIR"), ::geteuid());
}

std::expected<void, int> prepare_socket_folder(const SocketFolder& folder) {
  if (folder.creation == FolderCreation::MakeIfMissing) {
    // An existing entry is judged below, whoever made it.
    if (::mkdir(folder.path.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
      return std::unexpected(errno);
    }
  }
  struct stat info {};
  if (::lstat(folder.path.c_str(), &info) != 0) return std::unexpected(errno);
  if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return std::unexpected(EPERM);
  }
  return {};
}

SocketResult connect_to(const std::filesystem::path& path, const ConnectLimits& limits) {
  const auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(errno);
  // Never followed: a link or another kind of file is no running copy of ours.
  if (!S_ISSOCK(info.st_mode)) return std::unexpected(ECONNREFUSED);
  if (info.st_uid != ::geteuid()) return std::unexpected(EPERM);

  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::unexpected(errno);
  // A local socket whose listener's queue is full answers EAGAIN at once rather than waiting:
  // try again until the limit.
  const auto deadline = std::chrono::steady_clock::now() + limits.connect;
  while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
         0) {
    if (errno == EINTR) continue;
    if (errno == EINPROGRESS) {
      pollfd wait{socket.get(), POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) {
        return std::unexpected(ETIMEDOUT);
      }
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return std::unexpected(errno);
      }
      if (error != 0) return std::unexpected(error);
      break;
    }
    if (errno != EAGAIN) return std::unexpected(errno);
    if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(ETIMEDOUT);
    ::usleep(10'000);
  }
  // Never hand this user's arguments to another's listener.
  if (!peer_is_this_user(socket)) return std::unexpected(EPERM);
  // Blocking sends again, each bounded in time.
  if (::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return std::unexpected(errno);
  }
  const auto send_ms = limits.send.count();
  timeval timeout{static_cast<time_t>(send_ms / 1000),
                  static_cast<suseconds_t>(send_ms % 1000) * 1000};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return std::unexpected(errno);
  }
  return socket;
}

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
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(errno);
  }
  // -1: the system's largest backlog.
  if (::listen(socket.get(), -1) != 0) return std::unexpected(errno);
  return socket;
}

SocketResult accept_from(const Fd& listener) {
  while (true) {
    Fd socket(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (socket.valid()) return socket;
    if (errno != EINTR) return std::unexpected(errno);
  }
}

PendingRead::PendingRead(Fd socket, const ReadLimits& limits)
    : socket_(std::move(socket)),
      max_bytes_(limits.max_bytes),
      deadline_(std::chrono::steady_clock::now() + limits.deadline) {}

PendingRead::Progress PendingRead::read_available() {
  char chunk[8192];
  while (true) {
    const ssize_t got = ::recv(socket_.get(), chunk, sizeof chunk, 0);
    if (got == 0) return Progress::Complete;
    if (got > 0) {
      if (bytes_.size() + static_cast<std::size_t>(got) > max_bytes_) return Progress::Failed;
      bytes_.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::More;
    return Progress::Failed;
  }
}

std::optional<std::string> read_to_end(const Fd& socket, const ReadLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.deadline;
  std::string bytes;
  char chunk[8192];
  while (true) {
    const ssize_t got = ::recv(socket.get(), chunk, sizeof chunk, 0);
    if (got == 0) return bytes;
    if (got > 0) {
      if (bytes.size() + static_cast<std::size_t>(got) > limits.max_bytes) return std::nullopt;
      bytes.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return std::nullopt;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{socket.get(), POLLIN, 0};
    if (::poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return std::nullopt;
    }
  }
}

StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void StopSignal::raise() const {
  if (!fd_.valid()) return;
  const std::uint64_t one = 1;
  (void)!::write(fd_.get(), &one, sizeof one);
}

std::optional<ListenerWake> wait_for_listener(
    const StopSignal& stop, const Fd& listener, bool accepting,
    std::span<const PendingRead> clients,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::vector<pollfd> waits = {{stop.fd().get(), POLLIN, 0},
                               {listener.get(), static_cast<short>(accepting ? POLLIN : 0), 0}};
  for (const auto& client : clients) waits.push_back({client.socket().get(), POLLIN, 0});
  while (true) {
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // One more millisecond, so that the deadline has passed on waking.
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0)) + 1;
    }
    if (::poll(waits.data(), waits.size(), timeout) >= 0) break;
    if (errno != EINTR) return std::nullopt;
  }
  ListenerWake wake;
  wake.stopped = waits[0].revents != 0;
  wake.listener_failed = (waits[1].revents & (POLLERR | POLLNVAL)) != 0;
  wake.connection_waiting = (waits[1].revents & POLLIN) != 0;
  wake.client_ready.reserve(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    wake.client_ready.push_back(waits[i + 2].revents != 0);
  }
  return wake;
}

}  // namespace velmora::posix
