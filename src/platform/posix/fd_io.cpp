/*
 * Pushes bytes through one system write or send call at a time until all have gone, and reads
 * until the span is full or the end comes. Interrupted calls are repeated, and any other failure
 * becomes a SystemError built from errno.
 */
#include "platform/posix/fd_io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace velmora::posix {
namespace {

// One loop for both: `put` is one call of the system's, returning what it returns.
template <typename Put>
std::expected<void, SystemError> put_all(std::string_view bytes, Put put) {
  while (!bytes.empty()) {
    const ssize_t done = put(bytes);
    // A negative count is a failure; only EINTR is retried, and errno is read at once, before
    // anything else can change it.
    if (done < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    // A call that takes no byte makes no progress and sets no errno, so it is reported as EIO
    // rather than looping or giving a stale code.
    if (done == 0) return std::unexpected(from_errno(EIO));
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return {};
}

}  // namespace

std::expected<void, SystemError> write_all(int fd, std::string_view bytes) {
  return put_all(bytes,
                 [fd](std::string_view left) { return ::write(fd, left.data(), left.size()); });
}

std::expected<void, SystemError> send_all(int fd, std::string_view bytes) {
  return put_all(bytes, [fd](std::string_view left) {
    // MSG_NOSIGNAL makes a vanished peer fail with EPIPE instead of raising SIGPIPE, which would
    // stop the process.
    return ::send(fd, left.data(), left.size(), MSG_NOSIGNAL);
  });
}

std::expected<void, SystemError> write_all(int fd, std::span<const std::byte> bytes) {
  return write_all(fd, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

ReadCount read_full(int fd, std::span<std::byte> into) {
  ReadCount count;
  while (count.bytes < into.size()) {
    const ssize_t n = ::read(fd, into.data() + count.bytes, into.size() - count.bytes);
    // An interrupted read is repeated from the same offset, since nothing was consumed.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      count.error = last_error();
      count.failed = true;
      return count;
    }
    // Reaching the end early is no failure: asking for 10 bytes when 4 remain gives bytes 4,
    // failed false.
    if (n == 0) break;
    count.bytes += static_cast<std::size_t>(n);
  }
  return count;
}

}  // namespace velmora::posix
