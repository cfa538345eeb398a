#include "shell/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "context/app_context.h"
#include "shell/hand_over_message.h"

namespace velmora {
namespace {

using posix::Fd;
using posix::PendingRead;
using posix::ReadLimits;
using posix::StopSignal;

// The working directory as the system gives it; empty when it cannot be determined.
std::string current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

void remove_socket_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Held in the application's resource table for the life of the first copy. Releasing it ends
// the listener and deletes the socket file, so the next launch starts afresh.
class FirstInstanceLock {
 public:
  FirstInstanceLock(std::filesystem::path path, std::shared_ptr<const StopSignal> stop)
      : path_(std::move(path)), stop_(std::move(stop)) {}
  FirstInstanceLock(const FirstInstanceLock&) = delete;
  FirstInstanceLock& operator=(const FirstInstanceLock&) = delete;
  ~FirstInstanceLock() {
    stop_->raise();
    remove_socket_file(path_);
  }

 private:
  std::filesystem::path path_;
  std::shared_ptr<const StopSignal> stop_;
};

// At most this many hand-overs are read at once; more wait in the socket's queue.
constexpr std::size_t kMaxClients = 32;

// Accepts waiting connections of this user while there is room.
void accept_clients(const Fd& listener, std::vector<PendingRead>& clients,
                    const ReadLimits& limits) {
  while (clients.size() < kMaxClients) {
    auto connection = posix::accept_from(listener);
    if (!connection) {
      // Dropped; a lasting error (out of descriptors) must not turn into a busy loop.
      if (connection.error() != EAGAIN && connection.error() != EWOULDBLOCK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return;
    }
    // Only this user's own launches may hand over.
    if (!posix::peer_is_this_user(*connection)) continue;
    clients.emplace_back(std::move(*connection), limits);
  }
}

// Every client is read beside the others, each with its own limit and deadline; the handler
// is called for one complete message after another, until the lock is released.
void run_listener(const Fd& listener, const StopSignal& stop, const std::weak_ptr<Application>& app,
                  const SecondInstanceHandler& handler, const ReadLimits& limits) {
  std::vector<PendingRead> clients;
  while (true) {
    std::optional<std::chrono::steady_clock::time_point> first_deadline;
    for (const auto& client : clients) {
      if (!first_deadline || client.deadline() < *first_deadline)
        first_deadline = client.deadline();
    }
    const auto wake = posix::wait_for_listener(stop, listener, clients.size() < kMaxClients,
                                               clients, first_deadline);
    if (!wake || wake->stopped || wake->listener_failed) return;

    const auto now = std::chrono::steady_clock::now();
    std::vector<PendingRead> open;
    std::vector<std::string> complete;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      PendingRead& client = clients[i];
      if (wake->client_ready[i]) {
        const auto progress = client.read_available();
        if (progress == PendingRead::Progress::Complete) {
          complete.push_back(client.take_bytes());
          continue;
        }
        if (progress == PendingRead::Progress::Failed) continue;
      }
      if (now >= client.deadline()) continue;  // silent or slow: cut off
      open.push_back(std::move(client));
    }
    clients = std::move(open);
    if (wake->connection_waiting) accept_clients(listener, clients, limits);

    for (const auto& bytes : complete) {
      auto message = decode_hand_over(bytes);
      if (!message) continue;
      auto running = app.lock();
      if (!running) return;
      handler(running, std::move(message->args), std::move(message->cwd));
    }
  }
}

}  // namespace

std::string socket_file_name(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    if (c == '.' || c == '-') c = '_';
  }
  return name + "_si.sock";
}

SingleInstanceService::SingleInstanceService(SecondInstanceHandler handler,
                                             SingleInstanceOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {}

std::expected<void, PlatformError> SingleInstanceService::start(Application& app) {
  path_ = options_.socket_folder / socket_file_name(app.context().config.identifier);
  // A folder that is missing or not the user's own: neither hand over nor listen there.
  bool usable = true;
  int error = 0;
  if (!posix::prepare_socket_folder({options_.socket_folder, options_.folder_creation})) {
    usable = false;
  } else if (auto connected = posix::connect_to(path_, options_.connect_limits)) {
    auto sent = posix::send_all(*connected, encode_hand_over(current_directory(), app.arguments()));
    if (sent) {
      *connected = Fd();
      role_ = InstanceRole::SecondCopy;
      if (options_.exit_process) options_.exit_process(0);
      return {};
    }
    error = sent.error();
  } else {
    error = connected.error();
  }
  if (usable && (error == ENOENT || error == ECONNREFUSED)) {
    become_first_copy(app);
  } else {
    handler_ = nullptr;
    role_ = InstanceRole::Unconnected;
  }
  return {};
}

void SingleInstanceService::become_first_copy(Application& app) {
  // A file left by a copy that ended without cleaning up.
  remove_socket_file(path_);
  auto stop = std::make_shared<const StopSignal>();
  app.keep_resource(std::make_shared<FirstInstanceLock>(path_, stop));
  role_ = InstanceRole::FirstCopy;
  // Bound here rather than in the task, so that a launch right after this one finds the
  // socket, and the lock's release can never come before the bind.
  auto listener = posix::listen_at(path_);
  if (!listener || !stop->valid()) return;
  app.spawn_task([listener = std::make_shared<const Fd>(std::move(*listener)), stop,
                  running = app.weak_from_this(), handler = std::move(handler_),
                  limits = options_.read_limits] {
    run_listener(*listener, *stop, running, handler, limits);
  });
}

}  // namespace velmora
