/*
 * Carries out both ends of the single-instance hand-over over a Unix stream socket. The first copy
 * checks its private folder, binds and listens, then waits in wait_for_listener on a stop eventfd,
 * the listener and each PendingRead, accepting with accept_from and draining clients with
 * read_available. A second launch uses connect_to, which checks the file and the peer's user id,
 * then sends with a bounded send time-out. A path too long for sun_path is reached through
 * /proc/self/fd of its open folder.
 */
#include "platform/posix/local_socket.h"

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/time.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/posix/fd_io.h"
#include "platform/posix/linux_calls.h"

namespace velmora::posix {
namespace {

// Outcomes chosen by these checks rather than by a failing call; code 0 marks that no errno lies
// behind them.
SystemError decided(SystemFailure failure) { return SystemError{failure, 0}; }

// A socket's address, and the folder it names through the process's descriptor link when the
// path itself would not fit: the folder stays open while the address is used.
struct SocketAddress {
  sockaddr_un address{};
  // Set only for long paths; it must stay open until connect or bind has used the address, so it
  // travels with it.
  Fd folder;
};

std::expected<SocketAddress, SystemError> socket_address(const std::filesystem::path& path) {
  std::string text = path.native();
  // sun_path text ends at the first zero byte, so an empty path or one with an embedded zero
  // cannot be named.
  if (text.empty() || text.find('\0') != std::string::npos) {
    return std::unexpected(decided(SystemFailure::Invalid));
  }
  SocketAddress result;
  // Example: a 150-byte path with descriptor 7 becomes /proc/self/fd/7/ plus the file name, which
  // is 16 bytes plus the name's length.
  if (text.size() > kMaxSocketPathBytes) {
    // /proc/self/fd/<n> is a link to the open folder, short whatever the folder's own path.
    result.folder = Fd(::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!result.folder.valid()) return std::unexpected(last_error());
    text = "/proc/self/fd/" + std::to_string(result.folder.get()) + "/" + path.filename().native();
    // The file name alone may still be too long; then no address can reach it.
    if (text.size() > kMaxSocketPathBytes) return std::unexpected(decided(SystemFailure::Invalid));
  }
  result.address.sun_family = AF_UNIX;
  // The struct was zeroed and text has at most 103 bytes, fewer than sun_path holds on Linux, so a
  // terminating zero always follows.
  std::memcpy(result.address.sun_path, text.data(), text.size());
  return result;
}

}  // namespace

// Unreadable credentials give false, so an unknown peer counts as another user.
bool peer_is_this_user(const Fd& socket) {
  const auto uid = linux_only::peer_user_id(socket);
  return uid && *uid == ::geteuid();
}

std::expected<void, SystemError> prepare_socket_folder(const SocketFolder& folder) {
  // Each prefix is tried in turn: for /a/b/c, mkdir runs on /, /a, /a/b and /a/b/c, and EEXIST on
  // those already there is ignored.
  if (folder.creation == FolderCreation::MakeIfMissing) {
    // Missing parents are made private too; an existing entry is judged below, whoever made it.
    std::filesystem::path made;
    for (const auto& part : folder.path) {
      made /= part;
      if (::mkdir(made.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return std::unexpected(last_error());
    }
  }
  struct stat info {};
  // lstat does not follow a link, so a link to a folder is caught as NotFolder by the next line.
  if (::lstat(folder.path.c_str(), &info) != 0) return std::unexpected(last_error());
  if (!S_ISDIR(info.st_mode)) return std::unexpected(decided(SystemFailure::NotFolder));
  // Any group or other permission bit refuses the folder: mode 0750 is Denied, 0700 passes.
  if (info.st_uid != ::geteuid() || (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    return std::unexpected(decided(SystemFailure::Denied));
  }
  return {};
}

SocketResult connect_to(const std::filesystem::path& path, const ConnectLimits& limits) {
  const auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::unexpected(last_error());
  // Never followed: a link or another kind of file is no running copy of ours.
  if (!S_ISSOCK(info.st_mode)) return std::unexpected(decided(SystemFailure::Refused));
  if (info.st_uid != ::geteuid()) return std::unexpected(decided(SystemFailure::Denied));

  // Non-blocking so that connect cannot wait past the deadline; blocking is restored once
  // connected.
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return std::unexpected(last_error());
  // A local socket whose listener's queue is full answers EAGAIN at once rather than waiting:
  // try again until the limit.
  const auto deadline = std::chrono::steady_clock::now() + limits.connect;
  while (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address->address),
                   sizeof address->address) != 0) {
    if (errno == EINTR) continue;
    // The connection has started but not finished: wait once for writability in the time left,
    // then read its result from SO_ERROR.
    if (errno == EINPROGRESS) {
      pollfd wait{socket.get(), POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // A poll that times out (0) or fails (-1) ends as TimedOut either way.
      if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) != 1) {
        return std::unexpected(decided(SystemFailure::TimedOut));
      }
      int error = 0;
      socklen_t length = sizeof error;
      if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return std::unexpected(last_error());
      }
      if (error != 0) return std::unexpected(from_errno(error));
      break;
    }
    // Other errors, such as ECONNREFUSED when nobody listens on the socket, end the attempt at
    // once.
    if (errno != EAGAIN) return std::unexpected(last_error());
    // On EAGAIN the loop sleeps 10 ms and retries, so the default 1000 ms limit allows about a
    // hundred tries.
    if (std::chrono::steady_clock::now() >= deadline)
      return std::unexpected(decided(SystemFailure::TimedOut));
    ::usleep(10'000);
  }
  // Never hand this user's arguments to another's listener.
  if (!peer_is_this_user(socket)) return std::unexpected(decided(SystemFailure::Denied));
  // Blocking sends again, each bounded in time.
  const int flags = ::fcntl(socket.get(), F_GETFL);
  // Clearing O_NONBLOCK makes send wait for room, and SO_SNDTIMEO below bounds each wait.
  if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return std::unexpected(last_error());
  }
  const auto send_ms = limits.send.count();
  // Example: 2000 ms gives 2 s and 0 µs; 1500 ms gives 1 s and 500000 µs.
  timeval timeout{static_cast<time_t>(send_ms / 1000),
                  static_cast<suseconds_t>(send_ms % 1000) * 1000};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) != 0) {
    return std::unexpected(last_error());
  }
  return socket;
}

std::expected<void, SystemError> send_all(const Fd& socket, std::string_view bytes) {
  return send_all(socket.get(), bytes);
}

SocketResult listen_at(const std::filesystem::path& path) {
  const auto address = socket_address(path);
  if (!address) return std::unexpected(address.error());
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return std::unexpected(last_error());
  // The file that bind creates takes the socket's mode: no other user may connect.
  if (::fchmod(socket.get(), S_IRUSR | S_IWUSR) != 0) return std::unexpected(last_error());
  // bind fails with EADDRINUSE when any file already exists at the path; nothing here removes it.
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address->address),
             sizeof address->address) != 0) {
    return std::unexpected(last_error());
  }
  // -1: the system's largest backlog.
  if (::listen(socket.get(), -1) != 0) return std::unexpected(last_error());
  return socket;
}

SocketResult accept_from(const Fd& listener) {
  while (true) {
    auto socket = linux_only::accept_connection(listener);
    // Only EINTR is retried, by comparing the error's code with errno values; a would-block error
    // when no connection waits goes back to the caller.
    if (socket || socket.error().code != EINTR) return socket;
  }
}

// The deadline counts from when the PendingRead is made, not from the first byte.
PendingRead::PendingRead(Fd socket, const ReadLimits& limits)
    : socket_(std::move(socket)),
      max_bytes_(limits.max_bytes),
      deadline_(std::chrono::steady_clock::now() + limits.deadline) {}

// Reads in 8 KiB chunks until the socket would block (More), the peer closes (Complete), or an
// error or the size limit ends it (Failed); the deadline is not checked here.
PendingRead::Progress PendingRead::read_available() {
  char chunk[8192];
  while (true) {
    const ssize_t got = ::recv(socket_.get(), chunk, sizeof chunk, 0);
    if (got == 0) return Progress::Complete;
    if (got > 0) {
      // The limit is checked before appending: with 4194304 allowed and 4194300 held, 8192 more
      // bytes fail even if the peer was about to stop.
      if (bytes_.size() + static_cast<std::size_t>(got) > max_bytes_) return Progress::Failed;
      bytes_.append(chunk, static_cast<std::size_t>(got));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Progress::More;
    return Progress::Failed;
  }
}

// Unlike PendingRead, this waits by itself: after each would-block it polls for input with the
// time left, so a silent peer ends at the deadline.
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
    // An interrupted or timed-out poll just loops, and the next would-block then finds no time
    // left and gives nothing.
    if (::poll(&wait, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return std::nullopt;
    }
  }
}

// If eventfd fails, the descriptor is -1 and valid() is false.
StopSignal::StopSignal() : fd_(linux_only::event_descriptor()) {}

void StopSignal::raise() const {
  if (!fd_.valid()) return;
  // Adding 1 to the counter makes it readable; the write's result is dropped, and a counter that
  // is already nonzero stays readable anyway.
  const std::uint64_t one = 1;
  (void)!::write(fd_.get(), &one, sizeof one);
}

std::optional<ListenerWake> wait_for_listener(
    const StopSignal& stop, const Fd& listener, bool accepting,
    std::span<const PendingRead> clients,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  // Slot 0 is the stop signal, slot 1 the listener, and slot i+2 is client i. Even with an events
  // mask of 0, poll still reports errors on the listener.
  std::vector<pollfd> waits = {{stop.fd().get(), POLLIN, 0},
                               {listener.get(), static_cast<short>(accepting ? POLLIN : 0), 0}};
  for (const auto& client : clients) waits.push_back({client.socket().get(), POLLIN, 0});
  while (true) {
    // -1 makes poll wait with no limit.
    int timeout = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // One more millisecond, so that the deadline has passed on waking.
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0)) + 1;
    }
    // After an interruption the timeout is worked out again, so interruptions do not stretch the
    // wait past the deadline.
    if (::poll(waits.data(), waits.size(), timeout) >= 0) break;
    if (errno != EINTR) return std::nullopt;
  }
  ListenerWake wake;
  // poll ignores a -1 descriptor from a failed StopSignal, so that case never reports stopped.
  wake.stopped = waits[0].revents != 0;
  wake.listener_failed = (waits[1].revents & (POLLERR | POLLNVAL)) != 0;
  wake.connection_waiting = (waits[1].revents & POLLIN) != 0;
  wake.client_ready.reserve(clients.size());
  for (std::size_t i = 0; i < clients.size(); ++i) {
    // Any event marks the client ready, including a hang-up from a client that closed, so
    // read_available then sees the end.
    wake.client_ready.push_back(waits[i + 2].revents != 0);
  }
  return wake;
}

}  // namespace velmora::posix
