// The local-socket steps of the single-instance service: the socket path, the second launch's
// connection, the first copy's listening socket and the bounded reading of one hand-over.
// Errors are errno values.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// An owned file descriptor, closed when it goes.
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

 private:
  int fd_ = -1;
};

using SocketResult = std::expected<Fd, int>;

// "{identifier}_si.sock" with every "." and "-" of the identifier replaced by "_".
[[nodiscard]] std::string socket_file_name(std::string_view identifier);

// Connects, blocking, to the socket at path. A socket whose listener runs as another user
// counts as an error (EPERM): the hand-over goes only to this user's own copy. A path longer
// than 103 bytes or holding a zero byte gives EINVAL.
[[nodiscard]] SocketResult connect_to(const std::filesystem::path& path);

// Writes every byte (a broken pipe is an error, never a signal).
[[nodiscard]] std::expected<void, int> send_all(const Fd& socket, std::string_view bytes);

// A non-blocking listening socket bound to path, usable by this user only (mode 0600).
[[nodiscard]] SocketResult listen_at(const std::filesystem::path& path);

// Accepts one waiting connection (close on exec), or gives the error of accepting.
[[nodiscard]] SocketResult accept_from(const Fd& listener);

// Whether the peer of a connected socket runs with this process's user id.
[[nodiscard]] bool peer_is_this_user(const Fd& socket);

// Bounds for reading one hand-over: a peer that keeps its side open or sends without end is
// cut off.
struct ReadLimits {
  std::size_t max_bytes = 4 * 1024 * 1024;
  std::chrono::milliseconds deadline{5000};
};

// Reads a non-blocking connection until the peer closes it; EINTR is repeated. Nothing when reading
// fails, the limit is passed or the deadline is reached first.
[[nodiscard]] std::optional<std::string> read_to_end(const Fd& socket, const ReadLimits& limits);

}  // namespace velmora
