#include "platform/posix/passed_listener.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix/local_socket.h"

namespace velmora::posix {
namespace {

constexpr const char* kVariable = "VELMORA_LISTENER_FD";
constexpr const char* kPathVariable = "VELMORA_LISTENER_PATH";

int socket_option_value(int fd, int option) {
  int value = -1;
  socklen_t length = sizeof value;
  return ::getsockopt(fd, SOL_SOCKET, option, &value, &length) == 0 ? value : -1;
}

// Whether the socket's bound address is the file `path`.
bool bound_to(int fd, const std::string& path) {
  sockaddr_un address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return false;
  if (address.sun_family != AF_UNIX || length <= offsetof(sockaddr_un, sun_path)) return false;
  const std::size_t size = length - offsetof(sockaddr_un, sun_path);
  const std::string bound(address.sun_path, ::strnlen(address.sun_path, size));
  if (bound.empty()) return false;
  if (bound == path) return true;
  // A path too long for an address was bound through the binding process's descriptor link to
  // its folder: that address names the file only.
  constexpr std::string_view kFolderLink = "/proc/self/fd/";
  const std::filesystem::path long_path(path);
  return path.size() > kMaxSocketPathBytes && bound.starts_with(kFolderLink) &&
         std::filesystem::path(bound).filename() == long_path.filename();
}

}  // namespace

SystemError exec_with_listener(const std::filesystem::path& program,
                               const std::vector<std::string>& args, const Fd* listener,
                               const std::filesystem::path& socket) {
  if (listener != nullptr && listener->valid()) {
    const int flags = ::fcntl(listener->get(), F_GETFD);
    if (flags < 0 || ::fcntl(listener->get(), F_SETFD, flags & ~FD_CLOEXEC) != 0) {
      return last_error();
    }
    ::setenv(kVariable, std::to_string(listener->get()).c_str(), 1);
    ::setenv(kPathVariable, socket.c_str(), 1);
  } else {
    ::unsetenv(kVariable);
    ::unsetenv(kPathVariable);
  }
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  SystemError failed = last_error();
  if (listener != nullptr && listener->valid()) {
    (void)::fcntl(listener->get(), F_SETFD, FD_CLOEXEC);
    ::unsetenv(kVariable);
    ::unsetenv(kPathVariable);
  }
  return failed;
}

std::optional<PassedListener> take_passed_listener() {
  const char* value = std::getenv(kVariable);
  const char* path_value = std::getenv(kPathVariable);
  const std::string path = path_value != nullptr ? path_value : "";
  if (value == nullptr) {
    ::unsetenv(kPathVariable);
    return std::nullopt;
  }
  int fd = -1;
  const char* end = value + std::strlen(value);
  const auto parsed = std::from_chars(value, end, fd);
  ::unsetenv(kVariable);
  ::unsetenv(kPathVariable);
  if (parsed.ec != std::errc() || parsed.ptr != end || fd < 3 || path.empty()) return std::nullopt;
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return std::nullopt;
  // A descriptor we did not open is not ours to close.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  Fd socket(fd);
  if (socket_option_value(fd, SO_DOMAIN) != AF_UNIX ||
      socket_option_value(fd, SO_TYPE) != SOCK_STREAM ||
      socket_option_value(fd, SO_ACCEPTCONN) != 1) {
    return std::nullopt;
  }
  // The path is removed at exit, so it must be this listener's own socket file: the address it
  // is bound to, and a socket there now.
  if (!bound_to(fd, path)) return std::nullopt;
  struct stat at_path {};
  if (::lstat(path.c_str(), &at_path) != 0 || !S_ISSOCK(at_path.st_mode)) return std::nullopt;
  return PassedListener{std::move(socket), path};
}

}  // namespace velmora::posix
