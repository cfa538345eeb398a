// Whole writes and exact reads on a descriptor, retried across interruptions and short counts.
#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>

#include "platform/posix/system_error.h"

namespace velmora::posix {

// Writes every byte to fd, again after a short write or an interruption. A write that takes
// no byte is an error of its own (EIO), never a stale errno.
[[nodiscard]] std::expected<void, SystemError> write_all(int fd, std::string_view bytes);
[[nodiscard]] std::expected<void, SystemError> write_all(int fd, std::span<const std::byte> bytes);

// The same on a connected socket, without SIGPIPE: a peer that has gone is an error value.
[[nodiscard]] std::expected<void, SystemError> send_all(int fd, std::string_view bytes);

// Reads until `into` is full or the end; gives how many bytes came, or the system's error.
struct ReadCount {
  std::size_t bytes = 0;
  SystemError error{};  // code 0 and failure Other when the read went well
  bool failed = false;
};
[[nodiscard]] ReadCount read_full(int fd, std::span<std::byte> into);

}  // namespace velmora::posix
