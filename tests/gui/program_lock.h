// Tests that start the built program where copies could meet take this lock for as long as
// their copies run: a program without a runtime folder of its own (XDG_RUNTIME_DIR) shares the
// user's one socket folder, so two such tests side by side (also from other build folders)
// would hand their launches to each other. ProgramRun gives every run a runtime folder in its
// home, so copies of different homes never meet.
//
// The lock is a name in the abstract socket namespace: held while bound, released when the
// holder ends however it ends, and no file is left anywhere. Other names make other locks.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <thread>

namespace velmora::testing {

class ProgramLock {
 public:
  ProgramLock() : ProgramLock("velmora-program-tests.lock") {}
  // A name longer than a socket's address holds is cut to fit.
  explicit ProgramLock(std::string_view name) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t size = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), size);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + size);
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    while (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
      if (errno != EADDRINUSE) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  ~ProgramLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProgramLock(const ProgramLock&) = delete;
  ProgramLock& operator=(const ProgramLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace velmora::testing
