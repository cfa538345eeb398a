// An owned file descriptor, closed when it goes.
#pragma once

#include <utility>

namespace velmora::posix {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool valid() const { return fd_ >= 0; }
  // Closes the descriptor now and gives the result of close (0, or -1 with errno set): a
  // write's late failure shows there.
  int close();

 private:
  int fd_ = -1;
};

}  // namespace velmora::posix
