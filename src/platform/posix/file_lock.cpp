/*
 * Opens or creates the lock file and blocks in flock until the exclusive lock is held. The
 * returned Fd keeps the lock, and closing it lets the lock go.
 */
#include "platform/posix/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>

namespace velmora::posix {

std::expected<Fd, SystemError> lock_file(const std::filesystem::path& path) {
  Fd file(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!file.valid()) return std::unexpected(last_error());
  // A wait cut short by a signal is retried; any other flock failure closes the file and returns
  // the error.
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(last_error());
  }
  return file;
}

}  // namespace velmora::posix
