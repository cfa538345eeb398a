// What the GUI tests share: a small HTTP server on 127.0.0.1, an application built on the real
// GTK platform with the built-in context and a recording opener, and waits on conditions.
#pragma once

#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../shell/recording_opener.h"
#include "platform/application.h"
#include "platform/gtk/gobject_ptr.h"

namespace velmora::testing {

// Serves fixed answers by path on localhost, on the main context (the tests run its loop).
class LocalHttpServer {
 public:
  struct Answer {
    std::string type;
    std::string body;
    std::string disposition;  // Content-Disposition; empty: none
  };

  LocalHttpServer();
  ~LocalHttpServer();
  LocalHttpServer(const LocalHttpServer&) = delete;
  LocalHttpServer& operator=(const LocalHttpServer&) = delete;

  // An HTML page. In every answer "{cookie}" stands for the request's Cookie header.
  void add_page(std::string path, std::string html);
  void add(std::string path, Answer answer);
  // Requests for path wait unanswered until release(path): a navigation that stays pending.
  void hold(std::string path);
  void release(std::string_view path);
  // How many requests for path are waiting now.
  [[nodiscard]] std::size_t waiting(std::string_view path) const;
  // "http://localhost:<port>" followed by path.
  [[nodiscard]] std::string url(std::string_view path) const;
  // The same server under another host name, which makes it another origin.
  [[nodiscard]] std::string url_at(std::string_view host, std::string_view path) const;
  [[nodiscard]] bool listening() const { return port_ != 0; }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                     gpointer self);
  gtk::GObjectPtr<SoupServer> server_;
  unsigned port_ = 0;
  std::map<std::string, Answer, std::less<>> answers_;
  std::map<std::string, std::vector<gtk::GObjectPtr<SoupServerMessage>>, std::less<>> held_;
};

// Keyboard and pointer tests need a display of their own: other test processes may run side by
// side on the shared one and take the focus or lie under the pointer. Outside such a display
// this runs the current test again in a child process under its own xvfb-run, checks that it
// passed and returns false; inside it returns true and the test goes on.
[[nodiscard]] bool on_private_display();

// Whether a window manager manages the display (wmctrl -m answers).
[[nodiscard]] bool window_manager_running();

// Runs the main context until condition holds or timeout passes; the condition's last answer.
// It returns as soon as the condition holds, so the default bound is set for a loaded machine
// (a window that the window manager lists, a page that has loaded), not for a quiet one.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The visible top-level windows of a type (GTK_TYPE_WINDOW for all), oldest first.
[[nodiscard]] std::vector<GtkWidget*> shown_toplevels(GType type);
// The newest visible top-level window of a type, or null.
[[nodiscard]] GtkWidget* newest_shown(GType type);

// The application as the program builds it (opener and dialog services, the built-in
// context), with the opener replaced by a recording one; one per process, shared by the
// suites. The event loop is the tests' own.
struct TestApp {
  ShellApp app;
  fake::RecordingOpener* opener = nullptr;  // owned by app
};
[[nodiscard]] TestApp build_test_app();

// Closes every window of app and waits until they are gone.
void close_all_windows(const ShellApp& app);

// A suite on the shared application with a local server of its own (Suite: the suite's own
// class, so that each suite has its own): both made before the suite's first test, every test's
// windows closed after it.
template <typename Suite>
class AppSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test_ = std::make_unique<TestApp>(build_test_app());
    server_ = std::make_unique<LocalHttpServer>();
  }
  static void TearDownTestSuite() {
    server_.reset();
    test_.reset();
  }
  void SetUp() override {
    ASSERT_TRUE(test_->app) << "the application could not be built";
    ASSERT_TRUE(server_->listening());
  }
  void TearDown() override { close_all_windows(test_->app); }

  static inline std::unique_ptr<TestApp> test_;
  static inline std::unique_ptr<LocalHttpServer> server_;
};

// Evaluates script in the window's page and gives its result as JSON text, or nothing on a
// failure or a timeout.
[[nodiscard]] std::optional<std::string> evaluate(WebviewWindow& window, std::string_view script);

// Evaluates script in the top frame of view, in the script world of that name (none: the
// page's own), and gives its result as JSON text, or nothing on an exception or a timeout.
[[nodiscard]] std::optional<std::string> evaluate_in(WebKitWebView* view, std::string_view script,
                                                     const char* world = nullptr);
// The web view of a window of the GTK platform; main thread.
[[nodiscard]] WebKitWebView* web_view_of(WebviewWindow& window);

// Waits until the window's page has finished loading an address that starts with prefix.
bool wait_for_page(WebviewWindow& window, std::string_view prefix);

}  // namespace velmora::testing
