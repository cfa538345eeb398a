// A stand-in for the portal's app host: an HTTP proxy on 127.0.0.1 that the test web
// context sends all its traffic to. It opens the CONNECT tunnel to the app host itself,
// speaks TLS with a certificate made for the test, and answers (or refuses, or keeps
// silent) as the test asks. The program under test keeps its built-in app host.
#pragma once

#include <gio/gio.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/gtk/gobject_ptr.h"

namespace velmora::testing {

using gtk::GObjectPtr;

class AppHostStandIn {
 public:
  enum class Mode {
    Refuse,  // the tunnel is refused: a network failure for the page
    Answer,  // every request is answered at once with the chosen status
    Silent,  // requests are held until release_silent()
  };

  // Makes the certificate for the given hosts with openssl and starts listening.
  // Returns nothing (with the reason in *error) when either fails.
  static std::unique_ptr<AppHostStandIn> start(const std::string& app_host,
                                               const std::string& start_host, std::string* error);
  ~AppHostStandIn();

  [[nodiscard]] std::string proxy_uri() const;
  [[nodiscard]] GTlsCertificate* certificate() const { return certificate_.get(); }

  void set_mode(Mode mode, int status = 200);
  void release_silent();
  [[nodiscard]] int tunnels() const;       // CONNECT requests seen
  [[nodiscard]] int requests() const;      // requests seen inside a tunnel
  [[nodiscard]] int late_answers() const;  // held requests answered after release

 private:
  AppHostStandIn() = default;
  static gboolean on_run(GThreadedSocketService*, GSocketConnection* connection, GObject*,
                         gpointer self);
  void serve(GSocketConnection* connection);

  GObjectPtr<GTlsCertificate> certificate_;
  GObjectPtr<GSocketService> service_;
  guint16 port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable released_;
  Mode mode_ = Mode::Refuse;
  int status_ = 200;
  bool release_ = false;
  int tunnels_ = 0;
  int requests_ = 0;
  int late_answers_ = 0;
};

}  // namespace velmora::testing
