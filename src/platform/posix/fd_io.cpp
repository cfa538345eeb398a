#include "platform/posix/fd_io.h"

#include <unistd.h>

#include <cerrno>

namespace velmora::posix {

SystemError write_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_error();
    if (written == 0) return from_errno(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {SystemFailure::Other, 0};
}

ReadCount read_full(int fd, std::span<std::byte> into) {
  ReadCount count;
  while (count.bytes < into.size()) {
    const ssize_t n = ::read(fd, into.data() + count.bytes, into.size() - count.bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      count.error = last_error();
      count.failed = true;
      return count;
    }
    if (n == 0) break;
    count.bytes += static_cast<std::size_t>(n);
  }
  return count;
}

}  // namespace velmora::posix
