// The first copy's listening socket, handed from the entry program to the shell program that it
// becomes with exec: the socket stays bound the whole time, so a launch in between finds it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/posix/system_error.h"

namespace velmora::posix {

struct PassedListener {
  Fd socket;
  std::filesystem::path path;  // the socket file, deleted by whoever holds the socket last
};

// Runs program with args (args[0] included) in place of this process, the listener (bound to
// socket) kept open for it and named in its environment. Returns only when the exec failed.
[[nodiscard]] SystemError exec_with_listener(const std::filesystem::path& program,
                                             const std::vector<std::string>& args,
                                             const Fd* listener,
                                             const std::filesystem::path& socket);

// The listener handed over by exec_with_listener, made close-on-exec again, with the path of
// its socket file; the environment entries are removed so that no child sees them. None when
// nothing was handed over, the descriptor is not a listening local stream socket, or the path
// is not the socket's bound address with a socket file there: the path is removed at exit,
// so it may name nothing else.
[[nodiscard]] std::optional<PassedListener> take_passed_listener();

}  // namespace velmora::posix
