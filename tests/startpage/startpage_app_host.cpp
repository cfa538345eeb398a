/*
 * Makes a throwaway TLS certificate with openssl, then serves a proxy on a loopback port where
 * each connection is handled by serve on a worker thread of a threaded socket service. serve reads
 * the CONNECT head and counts a tunnel, then either drops the connection or confirms it. It then
 * speaks TLS with the certificate, reads one request and answers it, or in Silent mode holds it
 * until released. mutex_ guards the mode, status, release flag and counters shared by the test
 * thread and the workers; released_ wakes held workers.
 */
#include "startpage_app_host.h"

#include <optional>

#include "test_folder.h"

namespace velmora::testing {
namespace {

// Reads one header block (up to the empty line); nothing at end of stream or on error.
std::optional<std::string> read_head(GInputStream* in) {
  // Bytes are read one at a time so nothing past the blank line is consumed. After a CONNECT head
  // the client's TLS handshake follows on the same stream, and a larger read would swallow it.
  std::string head;
  char c = 0;
  while (!head.ends_with("\r\n\r\n")) {
    // A head over 16384 bytes, a read error, or end of stream (a read of 0 bytes) all give
    // nullopt.
    if (head.size() > 16384 || g_input_stream_read(in, &c, 1, nullptr, nullptr) != 1) {
      return std::nullopt;
    }
    head += c;
  }
  return head;
}

bool write_all(GOutputStream* out, const std::string& text) {
  return g_output_stream_write_all(out, text.data(), text.size(), nullptr, nullptr, nullptr);
}

// The body "ok" is exactly the 2 bytes that Content-Length announces; for status 404 the line
// starts "HTTP/1.1 404".
std::string answer(int status) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Stand-in\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
         "Cache-Control: no-store\r\nConnection: close\r\n\r\nok";
}

}  // namespace

std::unique_ptr<AppHostStandIn> AppHostStandIn::start(const std::string& app_host,
                                                      const std::string& start_host,
                                                      std::string* error) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<AppHostStandIn> self(new AppHostStandIn);
  // The key and certificate files are read once below; the folder goes when this returns, since
  // the stand-in itself lives until the test program ends.
  const TestFolder directory("velmora-startpage");
  if (directory.path().empty()) {
    *error = "no temporary folder";
    return nullptr;
  }
  const std::string key = (directory.path() / "key.pem").string();
  const std::string cert = (directory.path() / "cert.pem").string();
  const std::string subject = "/CN=" + app_host;
  const std::string names = "subjectAltName=DNS:" + app_host + ",DNS:" + start_host;
  // The EC P-256 key is unencrypted (-nodes), and the certificate is valid for 2 days. Its
  // subjectAltName lists both hosts, so one certificate serves both names.
  const gchar* argv[] = {"openssl",
                         "req",
                         "-x509",
                         "-newkey",
                         "ec",
                         "-pkeyopt",
                         "ec_paramgen_curve:prime256v1",
                         "-nodes",
                         "-keyout",
                         key.c_str(),
                         "-out",
                         cert.c_str(),
                         "-days",
                         "2",
                         "-subj",
                         subject.c_str(),
                         "-addext",
                         names.c_str(),
                         nullptr};
  gint status = 0;
  g_autoptr(GError) raw = nullptr;
  // The spawn fails only if openssl cannot run; a non-zero exit is caught by
  // g_spawn_check_wait_status, which fills raw.
  if (!g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, &raw) ||
      !g_spawn_check_wait_status(status, &raw)) {
    *error = std::string("openssl: ") + (raw ? raw->message : "failed");
    return nullptr;
  }
  // Both files are loaded here, while the temporary folder still exists.
  self->certificate_.reset(g_tls_certificate_new_from_files(cert.c_str(), key.c_str(), &raw));
  if (!self->certificate_) {
    *error = raw->message;
    return nullptr;
  }

  // At most 8 connections are served at once, and a request held in Silent mode keeps its worker
  // busy until released.
  self->service_.reset(g_threaded_socket_service_new(8));
  GObjectPtr<GInetAddress> loopback(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
  // Port 0 lets the system pick a free port; the one actually bound is read back below.
  GObjectPtr<GSocketAddress> address(g_inet_socket_address_new(loopback.get(), 0));
  g_autoptr(GSocketAddress) bound = nullptr;
  if (!g_socket_listener_add_address(G_SOCKET_LISTENER(self->service_.get()), address.get(),
                                     G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, nullptr, &bound,
                                     &raw)) {
    *error = raw->message;
    return nullptr;
  }
  self->port_ = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
  // The raw pointer stays valid because the destructor stops the service before the object goes.
  g_signal_connect(self->service_.get(), "run", G_CALLBACK(&AppHostStandIn::on_run), self.get());
  g_socket_service_start(self->service_.get());
  return self;
}

// Setting release_ first wakes any worker held in Silent mode, so it can answer and return before
// the service stops.
AppHostStandIn::~AppHostStandIn() {
  {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  released_.notify_all();
  if (service_) {
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
  }
}

std::string AppHostStandIn::proxy_uri() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Clearing release_ makes a later Silent request wait again, even after an earlier release_silent.
void AppHostStandIn::set_mode(Mode mode, int status) {
  std::lock_guard lock(mutex_);
  mode_ = mode;
  status_ = status;
  release_ = false;
}

void AppHostStandIn::release_silent() {
  {
    std::lock_guard lock(mutex_);
    release_ = true;
  }
  released_.notify_all();
}

int AppHostStandIn::tunnels() const {
  std::lock_guard lock(mutex_);
  return tunnels_;
}

int AppHostStandIn::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int AppHostStandIn::late_answers() const {
  std::lock_guard lock(mutex_);
  return late_answers_;
}

// TRUE tells the service the connection was handled.
gboolean AppHostStandIn::on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                                gpointer self) {
  static_cast<AppHostStandIn*>(self)->serve(connection);
  return TRUE;
}

// Runs on a worker thread of the socket service, with blocking input and output.
void AppHostStandIn::serve(GSocketConnection* connection) {
  GIOStream* plain = G_IO_STREAM(connection);
  const std::optional<std::string> connect = read_head(g_io_stream_get_input_stream(plain));
  // Anything but a CONNECT head is left unanswered and counted nowhere.
  if (!connect || !connect->starts_with("CONNECT ")) {
    return;
  }
  Mode mode;
  {
    std::lock_guard lock(mutex_);
    ++tunnels_;
    mode = mode_;
  }
  GOutputStream* plain_out = g_io_stream_get_output_stream(plain);
  // The mode is read once per tunnel under the lock; Refuse closes the plain stream without any
  // reply.
  if (mode == Mode::Refuse) {
    g_io_stream_close(plain, nullptr, nullptr);  // the tunnel fails before it opens
    return;
  }
  if (!write_all(plain_out, "HTTP/1.1 200 Connection established\r\n\r\n")) {
    return;
  }
  // The client accepts this self-made certificate only because the web context allows it for both
  // hosts.
  GObjectPtr<GIOStream> tls(g_tls_server_connection_new(plain, certificate_.get(), nullptr));
  if (!tls || !g_tls_connection_handshake(G_TLS_CONNECTION(tls.get()), nullptr, nullptr)) {
    return;
  }
  // One request per tunnel ("Connection: close"), so every probe opens a tunnel anew.
  if (!read_head(g_io_stream_get_input_stream(tls.get()))) {
    return;
  }
  // In Silent mode the wait gives up the mutex, so set_mode, release_silent and the counters keep
  // working. A held request is then answered 200 whatever status_ holds.
  int status = 200;
  bool held = false;
  {
    std::unique_lock lock(mutex_);
    ++requests_;
    status = status_;
    if (mode_ == Mode::Silent) {
      released_.wait(lock, [this] { return release_; });
      held = true;
      status = 200;
    }
  }
  write_all(g_io_stream_get_output_stream(tls.get()), answer(status));
  g_io_stream_close(tls.get(), nullptr, nullptr);
  // late_answers_ rises only after the answer is written and closed, so a test waiting on it knows
  // the answer was sent.
  if (held) {
    std::lock_guard lock(mutex_);
    ++late_answers_;
  }
}

}  // namespace velmora::testing
