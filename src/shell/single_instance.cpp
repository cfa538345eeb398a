#include "shell/single_instance.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "context/app_context.h"
#include "launch/hand_over_message.h"
#include "platform/posix/local_socket.h"
#include "support/detached_thread.h"

namespace velmora {
namespace {

using posix::Fd;
using posix::PendingRead;
using posix::ReadLimits;
using posix::StopSignal;
using posix::SystemFailure;

// Held in the application's resource table for the life of the first copy. Releasing it ends
// the listener and deletes the socket file this copy bound (never one that another copy put at
// the same path), so the next launch starts afresh.
class FirstInstanceLock {
 public:
  FirstInstanceLock(std::filesystem::path path, std::optional<posix::FileIdentity> identity,
                    std::shared_ptr<const StopSignal> stop)
      : path_(std::move(path)), identity_(identity), stop_(std::move(stop)) {}
  FirstInstanceLock(const FirstInstanceLock&) = delete;
  FirstInstanceLock& operator=(const FirstInstanceLock&) = delete;
  ~FirstInstanceLock() {
    stop_->raise();
    posix::remove_if_same(path_, identity_);
  }

 private:
  std::filesystem::path path_;
  std::optional<posix::FileIdentity> identity_;
  std::shared_ptr<const StopSignal> stop_;
};

// At most this many hand-overs are read at once (a few hundred descriptors of the usual
// thousand).
constexpr std::size_t kMaxClients = 256;
// At most this many connections are accepted before the waiting work is served: accepting one
// that has closed costs a few system calls, so a batch drains a flood's queue in milliseconds.
constexpr int kAcceptBatch = 1024;

// Makes room for one more client when all places are taken: an idle one (nothing sent yet)
// goes, the longest waiting first; a client that is sending is never given up. False when
// every client is sending.
bool make_room(std::vector<PendingRead>& clients) {
  if (clients.size() < kMaxClients) return true;
  auto oldest_idle = clients.end();
  for (auto it = clients.begin(); it != clients.end(); ++it) {
    if (it->received() == 0 &&
        (oldest_idle == clients.end() || it->deadline() < oldest_idle->deadline())) {
      oldest_idle = it;
    }
  }
  if (oldest_idle == clients.end()) return false;
  clients.erase(oldest_idle);
  return true;
}

// Accepts every waiting connection of this user. What a newcomer has sent already is read at
// once: a launch's whole message usually waits there, and is complete without taking a place.
void accept_clients(const Fd& listener, std::vector<PendingRead>& clients,
                    std::vector<std::string>& complete, const ReadLimits& limits) {
  // A batch at a time: under a flood of connections the messages already complete, and the
  // clients already open, are served between batches.
  for (int batch = 0; batch < kAcceptBatch; ++batch) {
    // Every place taken: the next wait first tells which clients have closed or sent since,
    // so that no newcomer of this batch is evicted before it could be read.
    if (batch > 0 && clients.size() >= kMaxClients) return;
    auto connection = posix::accept_from(listener);
    if (!connection) {
      // Dropped; a lasting error (out of descriptors) must not turn into a busy loop.
      if (connection.error().failure != SystemFailure::WouldBlock) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      return;
    }
    // Only this user's own launches may hand over.
    if (!posix::peer_is_this_user(*connection)) continue;
    PendingRead client(std::move(*connection), limits);
    switch (client.read_available()) {
      case PendingRead::Progress::Complete:
        complete.push_back(client.take_bytes());
        continue;
      case PendingRead::Progress::Failed:
        continue;
      case PendingRead::Progress::More:
        break;
    }
    if (!make_room(clients)) continue;  // every place holds a sender
    clients.push_back(std::move(client));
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
    const auto wake = posix::wait_for_listener(stop, listener, true, clients, first_deadline);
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
    if (wake->connection_waiting) accept_clients(listener, clients, complete, limits);

    bool empty_served = false;
    for (const auto& bytes : complete) {
      // An empty hand-over (a connection closed without a byte) carries nothing that tells one
      // from another: those served together are handed on once, so that a flood of them holds
      // no launch back behind as many calls of the handler.
      if (bytes.empty()) {
        if (empty_served) continue;
        empty_served = true;
      }
      auto message = decode_hand_over(bytes);
      if (!message) continue;
      auto running = app.lock();
      if (!running) return;
      handler(running, std::move(message->args), std::move(message->cwd));
    }
  }
}

// Tells whoever waits that the listener has returned.
struct ListenerEnd {
  std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  void mark() {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
};

}  // namespace

SingleInstanceService::SingleInstanceService(SecondInstanceHandler handler,
                                             SingleInstanceOptions options)
    : handler_(std::move(handler)), options_(std::move(options)) {}

std::expected<void, PlatformError> SingleInstanceService::start(Application& app) {
  if (options_.passed_listener) {
    // The entry program decided already: this is the first copy and the socket is bound.
    posix::PassedListener passed = std::move(*options_.passed_listener);
    options_.passed_listener.reset();
    path_ = std::move(passed.path);
    // The entry bound the file and its listener has been live since: the file is this copy's.
    const auto identity = posix::file_identity(path_);
    become_first_copy(app, std::move(passed.socket), identity);
    return {};
  }
  path_ = options_.socket_folder / socket_file_name(app.context().config.identifier);
  auto role = decide_launch_role({options_.socket_folder, options_.folder_creation}, path_,
                                 encode_hand_over(current_directory(), app.arguments()),
                                 {options_.other_socket_folders, options_.lock_folder},
                                 options_.connect_limits);
  if (std::holds_alternative<HandedOver>(role)) {
    role_ = InstanceRole::SecondCopy;
    if (options_.exit_process) options_.exit_process(0);
    return {};
  }
  if (auto* first = std::get_if<FirstCopy>(&role)) {
    become_first_copy(app, std::move(first->listener), first->identity);
    return {};
  }
  handler_ = nullptr;
  role_ = InstanceRole::Unconnected;
  return {};
}

void SingleInstanceService::become_first_copy(Application& app, posix::Fd listener,
                                              std::optional<posix::FileIdentity> identity) {
  auto stop = std::make_shared<const StopSignal>();
  app.keep_resource(std::make_shared<FirstInstanceLock>(path_, identity, stop));
  role_ = InstanceRole::FirstCopy;
  if (!listener.valid() || !stop->valid()) return;
  // The listener has a thread of its own: it waits on the socket for the life of the process,
  // and a worker of the shared run time that it held would be lost to the local scheme and
  // to navigation.
  auto end = std::make_shared<ListenerEnd>();
  auto started = start_detached_thread(
      [listener = std::move(listener), stop, end, running = app.weak_from_this(),
       handler = std::move(handler_), limits = options_.read_limits] {
        run_listener(listener, *stop, running, handler, limits);
        end->mark();
      });
  if (started) listener_end_ = end;
}

bool SingleInstanceService::wait_for_listener_end(std::chrono::milliseconds timeout) const {
  auto end = std::static_pointer_cast<ListenerEnd>(listener_end_);
  if (!end) return true;
  std::unique_lock lock(end->mutex);
  return end->changed.wait_for(lock, timeout, [&] { return end->ended; });
}

}  // namespace velmora
