#include "shell/single_instance.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "context/app_context.h"
#include "shell/hand_over_message.h"

namespace velmora {
namespace {

// The working directory as the system gives it; empty when it cannot be determined.
std::string current_directory() {
  std::unique_ptr<char, decltype(&std::free)> path(::getcwd(nullptr, 0), &std::free);
  return path ? std::string(path.get()) : std::string();
}

// Held in the application's resource table for the life of the first copy. Releasing it ends
// the listener and deletes the socket file, so the next launch starts afresh.
class FirstInstanceLock {
 public:
  FirstInstanceLock(std::filesystem::path path, std::shared_ptr<const Fd> stop)
      : path_(std::move(path)), stop_(std::move(stop)) {}
  FirstInstanceLock(const FirstInstanceLock&) = delete;
  FirstInstanceLock& operator=(const FirstInstanceLock&) = delete;
  ~FirstInstanceLock() {
    if (stop_->valid()) {
      const std::uint64_t one = 1;
      (void)!::write(stop_->get(), &one, sizeof one);
    }
    ::unlink(path_.c_str());  // an error is ignored
  }

 private:
  std::filesystem::path path_;
  std::shared_ptr<const Fd> stop_;
};

// At most this many hand-overs are read at once; more wait in the socket's queue.
constexpr std::size_t kMaxClients = 32;

// Accepts waiting connections of this user while there is room.
void accept_clients(const Fd& listener, std::vector<PendingRead>& clients,
                    const ReadLimits& limits) {
  while (clients.size() < kMaxClients) {
    auto connection = accept_from(listener);
    if (!connection) {
      // Dropped; a lasting error (out of descriptors) must not turn into a busy loop.
      if (connection.error() != EAGAIN && connection.error() != EWOULDBLOCK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return;
    }
    // Only this user's own launches may hand over.
    if (!peer_is_this_user(*connection)) continue;
    clients.emplace_back(std::move(*connection), limits);
  }
}

// Every client is read beside the others, each with its own limit and deadline; the handler
// is called for one complete message after another, until the lock is released.
void run_listener(const Fd& listener, const Fd& stop, const std::weak_ptr<Application>& app,
                  const SecondInstanceHandler& handler, const ReadLimits& limits) {
  std::vector<PendingRead> clients;
  while (true) {
    std::vector<pollfd> waits = {
        {stop.get(), POLLIN, 0},
        {listener.get(), static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0}};
    auto first_deadline = std::chrono::steady_clock::time_point::max();
    for (const auto& client : clients) {
      waits.push_back({client.socket().get(), POLLIN, 0});
      first_deadline = std::min(first_deadline, client.deadline());
    }
    int timeout = -1;
    if (!clients.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          first_deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<std::int64_t>(left.count(), 0)) + 1;
    }
    if (::poll(waits.data(), waits.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[0].revents != 0) return;
    if ((waits[1].revents & (POLLERR | POLLNVAL)) != 0) return;

    const auto now = std::chrono::steady_clock::now();
    std::vector<PendingRead> open;
    std::vector<std::string> complete;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      PendingRead& client = clients[i];
      if (waits[i + 2].revents != 0) {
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
    if ((waits[1].revents & POLLIN) != 0) accept_clients(listener, clients, limits);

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

SingleInstanceService::SingleInstanceService(SecondInstanceHandler handler,
                                             SingleInstanceOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {}

std::expected<void, PlatformError> SingleInstanceService::start(Application& app) {
  path_ = options_.socket_folder / socket_file_name(app.context().config.identifier);
  // A folder that is missing or not the user's own: neither hand over nor listen there.
  bool usable = true;
  int error = 0;
  if (!prepare_socket_folder({options_.socket_folder, options_.folder_creation})) {
    usable = false;
  } else if (auto connected = connect_to(path_, options_.connect_limits)) {
    auto sent = send_all(*connected, encode_hand_over(current_directory(), app.arguments()));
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
  ::unlink(path_.c_str());
  auto stop = std::make_shared<const Fd>(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  app.keep_resource(std::make_shared<FirstInstanceLock>(path_, stop));
  role_ = InstanceRole::FirstCopy;
  // Bound here rather than in the task, so that a launch right after this one finds the
  // socket, and the lock's release can never come before the bind.
  auto listener = listen_at(path_);
  if (!listener || !stop->valid()) return;
  app.spawn_task([listener = std::make_shared<const Fd>(std::move(*listener)), stop,
                  running = app.weak_from_this(), handler = std::move(handler_),
                  limits = options_.read_limits] {
    run_listener(*listener, *stop, running, handler, limits);
  });
}

}  // namespace velmora
