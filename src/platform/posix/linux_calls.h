// The calls of the system services that only Linux has, in one place: the event descriptor, the
// peer's credentials, accepting with flags and the executable's path. Elsewhere the services
// use POSIX alone.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>

#include "platform/posix/fd.h"
#include "platform/posix/system_error.h"

namespace velmora::posix::linux_only {

// A non-blocking, close-on-exec descriptor that one write makes readable for good.
[[nodiscard]] Fd event_descriptor();
// The user id of the process at the other end of a connected local socket.
[[nodiscard]] std::optional<unsigned> peer_user_id(const Fd& socket);
// One waiting connection, non-blocking and close-on-exec, or the error of accepting.
[[nodiscard]] std::expected<Fd, SystemError> accept_connection(const Fd& listener);
// The running executable's file, links resolved; none when the system does not say.
[[nodiscard]] std::optional<std::filesystem::path> running_executable();

}  // namespace velmora::posix::linux_only
