#include "shell/single_instance.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <utility>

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

// One connection at a time, from accept to the handler's return, until the lock is released.
void run_listener(const Fd& listener, const Fd& stop, const std::weak_ptr<Application>& app,
                  const SecondInstanceHandler& handler, const ReadLimits& limits) {
  while (true) {
    pollfd waits[2] = {{listener.get(), POLLIN, 0}, {stop.get(), POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (waits[1].revents != 0) return;
    if ((waits[0].revents & (POLLERR | POLLNVAL)) != 0) return;
    if ((waits[0].revents & POLLIN) == 0) continue;
    auto connection = accept_from(listener);
    if (!connection) {
      // Dropped; a lasting error (out of descriptors) must not turn into a busy loop.
      if (connection.error() != EAGAIN && connection.error() != EWOULDBLOCK) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      continue;
    }
    // The socket folder is shared: only this user's own launches may hand over.
    if (!peer_is_this_user(*connection)) continue;
    auto bytes = read_to_end(*connection, limits);
    if (!bytes) continue;
    auto message = decode_hand_over(*bytes);
    if (!message) continue;
    auto running = app.lock();
    if (!running) return;
    handler(running, std::move(message->args), std::move(message->cwd));
  }
}

}  // namespace

SingleInstanceService::SingleInstanceService(SecondInstanceHandler handler,
                                             SingleInstanceOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {}

std::expected<void, PlatformError> SingleInstanceService::start(Application& app) {
  path_ = options_.socket_folder / socket_file_name(app.context().config.identifier);
  int error = 0;
  if (auto connected = connect_to(path_)) {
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
  if (error == ENOENT || error == ECONNREFUSED) {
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
