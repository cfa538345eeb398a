// Writing a whole buffer to a descriptor, whatever the system takes in one call.
#pragma once

#include <expected>
#include <string_view>

#include "platform/posix/system_error.h"

namespace velmora::posix {

// Writes every byte to fd, again after a short write or an interruption. A write that takes
// no byte is an error of its own (EIO), never a stale errno.
[[nodiscard]] std::expected<void, SystemError> write_all(int fd, std::string_view bytes);

// The same on a connected socket, without SIGPIPE: a peer that has gone is an error value.
[[nodiscard]] std::expected<void, SystemError> send_all(int fd, std::string_view bytes);

}  // namespace velmora::posix
