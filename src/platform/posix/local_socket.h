// The local-socket steps of the single-instance service: the socket folder, the second launch's
// connection, the first copy's listening socket, the wait for its clients and the bounded
// reading of one hand-over. Errors are named outcomes (system_error.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/posix/system_error.h"

namespace velmora::posix {

using SocketResult = std::expected<Fd, SystemError>;

// Whether the socket folder may be made by the service when it is missing.
enum class FolderCreation { Existing, MakeIfMissing };

// The folder that holds the socket, one only the user can enter.
struct SocketFolder {
  std::filesystem::path path;
  FolderCreation creation = FolderCreation::Existing;
};

// Makes the folder with mode 0700 when it is missing and may be made (its parents too, each
// 0700), then checks it without following a link: a real folder, owned by this user, that no
// other user may enter or change. Otherwise Missing, NotFolder (a link or a file) or Denied
// (another owner, or open permissions).
[[nodiscard]] std::expected<void, SystemError> prepare_socket_folder(const SocketFolder& folder);

// The longest socket path both ends accept (the shortest limit among the systems the
// application runs on).
inline constexpr std::size_t kMaxSocketPathBytes = 103;

// Bounds for a second launch's connection: a listener that never accepts or never reads
// delays the start by at most these.
struct ConnectLimits {
  std::chrono::milliseconds connect{1000};
  std::chrono::milliseconds send{2000};
};

// Connects to the socket at path within the limit. The path is looked at first without
// following a link: nothing there gives Missing; a link or anything that is not a socket gives
// Refused, as a socket nobody listens on (it is replaced); a socket of another user, or one
// whose listener runs as another user, gives Denied: the hand-over goes only to this user's
// own copy. A listener whose queue stays full gives TimedOut. A path holding a zero byte gives
// Invalid; a path longer than a socket address holds is reached through a link to its folder
// (connect and listen alike). The connection's sends end after limits.send.
[[nodiscard]] SocketResult connect_to(const std::filesystem::path& path,
                                      const ConnectLimits& limits = {});

// Writes every byte (a broken pipe is an error, never a signal; a send time-out is WouldBlock).
[[nodiscard]] std::expected<void, SystemError> send_all(const Fd& socket, std::string_view bytes);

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

// Reads a non-blocking connection until the peer closes it; interrupted reads are repeated. Nothing
// when reading fails, the limit is passed or the deadline is reached first.
[[nodiscard]] std::optional<std::string> read_to_end(const Fd& socket, const ReadLimits& limits);

// One hand-over being read beside others: each client has its own limit and deadline, so a
// silent or slow one holds up no other.
class PendingRead {
 public:
  PendingRead(Fd socket, const ReadLimits& limits);
  enum class Progress { More, Complete, Failed };
  // Reads what is there now, without waiting.
  [[nodiscard]] Progress read_available();
  [[nodiscard]] const Fd& socket() const { return socket_; }
  [[nodiscard]] std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  [[nodiscard]] std::string take_bytes() { return std::move(bytes_); }
  // How many bytes have come so far: none means the client is idle.
  [[nodiscard]] std::size_t received() const { return bytes_.size(); }

 private:
  Fd socket_;
  std::size_t max_bytes_;
  std::chrono::steady_clock::time_point deadline_;
  std::string bytes_;
};

// A one-way signal from any thread to a waiting listener; raised once, it stays raised.
class StopSignal {
 public:
  StopSignal();
  // Whether the signal could be made; an invalid one is never raised.
  [[nodiscard]] bool valid() const { return fd_.valid(); }
  void raise() const;
  [[nodiscard]] const Fd& fd() const { return fd_; }

 private:
  Fd fd_;
};

// What woke a listener: the stop signal, the listening socket (a connection waits, or the
// socket failed) and which of the clients, in their order, have something to read or closed.
struct ListenerWake {
  bool stopped = false;
  bool listener_failed = false;
  bool connection_waiting = false;
  std::vector<bool> client_ready;
};

// Waits for any of them until the deadline (none: no limit); the listening socket counts only
// when accepting. Interruptions are waited through; nothing when waiting itself fails.
[[nodiscard]] std::optional<ListenerWake> wait_for_listener(
    const StopSignal& stop, const Fd& listener, bool accepting,
    std::span<const PendingRead> clients,
    std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace velmora::posix
