// Whole writes and exact reads on a descriptor, retried across interruptions and short counts.
#pragma once

#include <cstddef>
#include <span>

#include "platform/posix/system_error.h"

namespace velmora::posix {

// Writes every byte; the error is the system's (a write of 0 bytes counts as EIO).
[[nodiscard]] SystemError write_all(int fd, std::span<const std::byte> bytes);

// Reads until `into` is full or the end; gives how many bytes came, or the system's error.
struct ReadCount {
  std::size_t bytes = 0;
  SystemError error{};  // code 0 and failure Other when the read went well
  bool failed = false;
};
[[nodiscard]] ReadCount read_full(int fd, std::span<std::byte> into);

}  // namespace velmora::posix
