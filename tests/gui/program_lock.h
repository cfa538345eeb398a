// Tests that start the built program where copies could meet take this lock for as long as
// their copies run: a program without a runtime folder of its own (XDG_RUNTIME_DIR) shares the
// user's one socket folder in /tmp, so two such tests side by side (also from other build
// folders) would hand their launches to each other. ProgramRun gives every run a runtime
// folder in its home, so copies of different homes never meet.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velmora::testing {

class ProgramLock {
 public:
  ProgramLock()
      : fd_(::open("/tmp/velmora-program-tests.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0) {
      }
    }
  }
  ~ProgramLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProgramLock(const ProgramLock&) = delete;
  ProgramLock& operator=(const ProgramLock&) = delete;

 private:
  int fd_;
};

}  // namespace velmora::testing
