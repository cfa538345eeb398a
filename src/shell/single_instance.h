// The single-instance service: one running copy takes over every later launch. At start-up a
// process connects to the socket of the running copy; if one answers, the process hands over
// its working directory and arguments and ends with status 0. Otherwise it becomes the first
// copy: it removes a socket file left by a copy that crashed, listens, and calls the handler
// once for every hand-over, one after another, on a thread of its own. In the program the entry
// program has decided already (launch/launch_role.h) and hands over the bound socket.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launch/launch_role.h"
#include "platform/application.h"
#include "platform/posix/file_identity.h"
#include "platform/posix/local_socket.h"
#include "platform/posix/passed_listener.h"
#include "platform/services.h"

namespace velmora {

// Called for every well-formed hand-over, never on the main thread; empty ones that are read
// together, as a flood of connections that close at once brings, are handed on once.
using SecondInstanceHandler =
    std::function<void(const ShellApp& app, std::vector<std::string> args, std::string cwd)>;

// The role a process takes at start-up and keeps.
enum class InstanceRole {
  Undecided,   // not started yet
  SecondCopy,  // handed over and asked to end
  FirstCopy,   // holds the socket and listens (when binding worked)
  Unconnected  // neither hands over nor listens
};

struct SingleInstanceOptions {
  // Where the socket file lives, a folder only the user can enter (choose_socket_folder);
  // checked before use, and made first when it may be.
  std::filesystem::path socket_folder;
  posix::FolderCreation folder_creation = posix::FolderCreation::Existing;
  // Other folders a running copy may listen in, and the launch lock's folder (empty: the
  // socket folder); see decide_launch_role.
  std::vector<std::filesystem::path> other_socket_folders;
  posix::SocketFolder lock_folder;
  // The socket the entry program bound as the first copy: taken over, no decision made again.
  std::optional<posix::PassedListener> passed_listener;
  // Ends the process after a hand-over; does not return in the program.
  std::function<void(int status)> exit_process;
  posix::ReadLimits read_limits;
  posix::ConnectLimits connect_limits;
};

class SingleInstanceService final : public Service {
 public:
  SingleInstanceService(SecondInstanceHandler handler, SingleInstanceOptions options);

  // Decides the role from the identifier of the application's configuration. Never fails:
  // every failure of the hand-over is silent.
  [[nodiscard]] std::expected<void, PlatformError> start(Application& app) override;

  [[nodiscard]] InstanceRole role() const { return role_.load(); }
  // The socket path; empty before start.
  [[nodiscard]] const std::filesystem::path& socket_path() const { return path_; }
  // Waits until the listener has returned after the lock's release; true when it has (or
  // never ran).
  [[nodiscard]] bool wait_for_listener_end(std::chrono::milliseconds timeout) const;

 private:
  void become_first_copy(Application& app, posix::Fd listener,
                         std::optional<posix::FileIdentity> identity);

  SecondInstanceHandler handler_;
  SingleInstanceOptions options_;
  std::filesystem::path path_;
  std::atomic<InstanceRole> role_{InstanceRole::Undecided};
  std::shared_ptr<void> listener_end_;
};

}  // namespace velmora
