/*
 * Owns one descriptor and closes it once: every path that gives it up or closes it leaves -1
 * behind, so the destructor closes nothing twice.
 */
#include "platform/posix/fd.h"

#include <unistd.h>

namespace velmora::posix {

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

int Fd::close() {
  if (fd_ < 0) return 0;
  return ::close(std::exchange(fd_, -1));
}

}  // namespace velmora::posix
