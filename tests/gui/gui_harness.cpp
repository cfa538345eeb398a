/*
 * Implements the GUI tests' shared helpers: a libsoup server answering fixed bodies by path, a
 * single process-wide application with a recording opener, and waits that poll a condition. The
 * server's handler runs when the default main context is iterated, and that context only moves
 * while a test is inside wait_until. Held paths pause their requests until release unpauses them.
 * The script helpers start an asynchronous WebKit evaluation and then wait_until its callback has
 * stored a result. on_private_display reruns the current test in a child on a new display and
 * reports the child's result as its own.
 */
#include "gui_harness.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "platform/gtk/gtk_application.h"
#include "platform/gtk/gtk_platform.h"
#include "platform/gtk/gtk_webview_window.h"
#include "platform/gtk/web_window.h"
#include "support/concat.h"
#include "test_display.h"

namespace velmora::testing {

// Declared ahead so that build_test_app can use it as the initializer of its static.
TestApp make_test_app();

LocalHttpServer::LocalHttpServer() {
  server_.reset(soup_server_new(nullptr, nullptr));
  // Registered with a null path, the handler receives every request, with this object as its data.
  soup_server_add_handler(server_.get(), nullptr, handle, this, nullptr);
  // Port 0 lets the system choose a free port; on failure port_ stays 0.
  if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr)) {
    return;  // listening() says so
  }
  // The autoslist frees the list and its URIs; the first URI carries the chosen port.
  g_autoslist(GUri) uris = soup_server_get_uris(server_.get());
  if (uris != nullptr)
    port_ = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
}

LocalHttpServer::~LocalHttpServer() {
  while (!held_.empty()) release(std::string(held_.begin()->first));
  soup_server_disconnect(server_.get());
}

void LocalHttpServer::add_page(std::string path, std::string html) {
  add(std::move(path), {"text/html; charset=utf-8", std::move(html), ""});
}

void LocalHttpServer::add(std::string path, Answer answer) {
  // A later answer for the same path replaces the earlier one.
  answers_[std::move(path)] = std::move(answer);
}

std::string LocalHttpServer::url(std::string_view path) const { return url_at("localhost", path); }

std::string LocalHttpServer::url_at(std::string_view host, std::string_view path) const {
  return "http://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

// try_emplace keeps the requests already waiting if the path is held twice.
void LocalHttpServer::hold(std::string path) { held_.try_emplace(std::move(path)); }

void LocalHttpServer::release(std::string_view path) {
  const auto found = held_.find(path);
  if (found == held_.end()) return;
  // The entry is erased before unpausing, so requests that arrive later are answered at once
  // instead of being held.
  const auto waiting = std::move(found->second);
  held_.erase(found);
  for (const auto& message : waiting) soup_server_message_unpause(message.get());
}

std::size_t LocalHttpServer::waiting(std::string_view path) const {
  const auto found = held_.find(path);
  return found != held_.end() ? found->second.size() : 0;
}

void LocalHttpServer::handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                             gpointer data) {
  auto* self = static_cast<LocalHttpServer*>(data);
  // The match is exact on the request path; an unknown path gets a 404 with no body.
  const auto found = self->answers_.find(path);
  if (found == self->answers_.end()) {
    soup_server_message_set_status(message, 404, nullptr);
    return;
  }
  const Answer& answer = found->second;
  soup_server_message_set_status(message, 200, nullptr);
  if (!answer.disposition.empty()) {
    soup_message_headers_replace(soup_server_message_get_response_headers(message),
                                 "Content-Disposition", answer.disposition.c_str());
  }
  std::string body = answer.body;
  // Only the first mark is replaced, 8 being the length of "{cookie}"; with no Cookie header it
  // becomes empty, so a body "c={cookie}" with Cookie "a=1" gives "c=a=1".
  if (const auto mark = body.find("{cookie}"); mark != std::string::npos) {
    const char* cookie =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Cookie");
    body.replace(mark, 8, cookie != nullptr ? cookie : "");
  }
  // The body is copied because the local string ends with this call.
  soup_server_message_set_response(message, answer.type.c_str(), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
  // The response is complete before the pause, so release only has to unpause; the kept reference
  // keeps the message alive meanwhile.
  if (const auto held = self->held_.find(path); held != self->held_.end()) {
    soup_server_message_pause(message);
    held->second.push_back(gtk::ref_object(message));
  }
}

bool on_private_display() {
  constexpr const char* kMark = "VELMORA_GUI_PRIVATE_DISPLAY";
  // The child inherits the mark and therefore runs the test itself.
  if (g_getenv(kMark) != nullptr) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter selects exactly this test in the child.
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  // The path itself: "/proc/self/exe" would name xvfb-run's own program in the child.
  std::error_code link_error;
  std::string self = std::filesystem::read_symlink("/proc/self/exe", link_error).string();
  std::vector<std::string> words = on_new_display_command();
  // The display command comes first, followed by this program and its filter as that command's
  // arguments.
  words.insert(words.end(), {self, filter});
  std::vector<gchar*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  g_auto(GStrv) env = g_environ_setenv(g_get_environ(), kMark, "1", TRUE);
  g_autofree gchar* out = nullptr;
  gint status = 1;
  g_autoptr(GError) error = nullptr;
  // The child's stdout is captured for the failure message; its stderr is discarded.
  const bool ran =
      g_spawn_sync(nullptr, argv.data(), env,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                   nullptr, nullptr, &out, nullptr, &status, &error);
  if (!ran) {
    ADD_FAILURE() << "xvfb-run could not be started: " << (error ? error->message : "");
    return false;
  }
  const std::string output = out != nullptr ? out : "";
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << output;
  // The caller gets false whether the child passed or failed, so the test body is not run in this
  // process.
  return false;
}

bool window_manager_running() {
  gint status = 1;
  // If wmctrl is missing or fails, the display counts as unmanaged.
  gchar* argv[] = {const_cast<gchar*>("wmctrl"), const_cast<gchar*>("-m"), nullptr};
  if (!g_spawn_sync(nullptr, argv, nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                             G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, nullptr, nullptr, &status, nullptr)) {
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr) != FALSE;
}

std::vector<GtkWidget*> shown_toplevels(GType type) {
  std::vector<GtkWidget*> shown;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      shown.push_back(GTK_WIDGET(l->data));
    }
  }
  // Only the list is freed; the widgets belong to GTK.
  g_list_free(all);
  return shown;
}

GtkWidget* newest_shown(GType type) {
  const auto shown = shown_toplevels(type);
  return shown.empty() ? nullptr : shown.back();
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // Each round drains every pending event without blocking before the condition is checked, so
    // the condition runs at least once even with a zero timeout.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TestApp build_test_app() {
  // One application per process: GTK lets an application id be registered only once.
  static const TestApp shared = make_test_app();
  return shared;
}

TestApp make_test_app() {
  // The platform is made once, with a fixed argv, and kept for the whole process.
  static std::unique_ptr<Platform> platform = [] {
    static char name[] = "velmora-gui-tests";
    static char* argv[] = {name, nullptr};
    return gtk::make_gtk_platform(1, argv);
  }();
  auto builder = platform->new_builder();
  builder->add_opener_service();
  builder->add_dialog_service();
  auto context = build_app_context(std::make_unique<AssetTable>(AssetTable::start_page()));
  // A failed context returns an empty TestApp without recording a failure here.
  if (!context) return {};
  auto app = builder->build(std::make_shared<const AppContext>(std::move(*context)));
  if (!app) {
    ADD_FAILURE() << "building the application failed: " << app.error().message;
    return {};
  }
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(app->get());
  auto opener = std::make_unique<fake::RecordingOpener>();
  // The raw opener pointer is taken before ownership moves into the application, and it stays
  // valid for as long as the application lives.
  TestApp test{*app, opener.get()};
  gtk_app->set_opener(std::move(opener));
  return test;
}

void close_all_windows(const ShellApp& app) {
  // A window that another thread is still building can appear after the first round: each one
  // is asked once, as it appears.
  std::set<std::string> asked;
  std::vector<std::string> open;
  // Each round lists the windows again, closes only labels not asked before, and keeps those still
  // present; it ends once none remain.
  if (wait_until([&] {
        open.clear();
        for (const auto& window : app->windows()) {
          if (asked.insert(window->label()).second) (void)window->close();
          open.push_back(window->label());
        }
        return open.empty();
      })) {
    return;
  }
  std::string labels;
  // Open windows "a" and "b" give "a, b".
  for (const auto& label : open) labels += (labels.empty() ? "" : ", ") + label;
  ADD_FAILURE() << "windows still open after their close: " << labels;
}

std::optional<std::string> evaluate(WebviewWindow& window, std::string_view script) {
  // Shared ownership keeps the slot alive for a callback that arrives after a timeout has already
  // returned.
  auto result = std::make_shared<std::optional<ScriptResult>>();
  if (!window.evaluate_script(script, [result](ScriptResult r) { *result = std::move(r); })) {
    return std::nullopt;
  }
  if (!wait_until([&] { return result->has_value(); }, std::chrono::seconds(10))) {
    return std::nullopt;
  }
  // A result holding no value, meaning a failed script, gives nothing.
  if (!**result) return std::nullopt;
  return ***result;
}

std::optional<std::string> evaluate_in(WebKitWebView* view, std::string_view script,
                                       const char* world) {
  struct Outcome {
    bool done = false;
    std::optional<std::string> json;
  };
  // Freed only after the callback has run.
  auto* outcome = new Outcome;
  auto finished = [](GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<Outcome*>(data);
    const gtk::GObjectPtr<JSCValue> value(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    if (value != nullptr) {
      const gtk::GCharPtr json(jsc_value_to_json(value.get(), 0));
      // A value with no JSON form gives "undefined"; when finish fails, json stays empty.
      out->json = json != nullptr ? json.get() : "undefined";
    }
    out->done = true;
  };
  const std::string text(script);
  // Length -1 marks null-terminated text; a null world is the page's own.
  webkit_web_view_evaluate_javascript(view, text.c_str(), -1, world, nullptr, nullptr, finished,
                                      outcome);
  // The outcome is left to the callback when the evaluation never ends.
  if (!wait_until([&] { return outcome->done; }, std::chrono::seconds(10))) return std::nullopt;
  std::optional<std::string> json = std::move(outcome->json);
  delete outcome;
  return json;
}

WebKitWebView* web_view_of(WebviewWindow& window) {
  // A window from another platform gives null.
  auto* gtk_window = dynamic_cast<gtk::GtkWebviewWindow*>(&window);
  gtk::WebWindow* native = gtk_window != nullptr ? gtk_window->native() : nullptr;
  return native != nullptr ? native->web_view() : nullptr;
}

bool wait_for_page(WebviewWindow& window, std::string_view prefix) {
  const std::string expected = concat("\"", prefix);
  return wait_until([&] {
    auto state = evaluate(window, "document.readyState === 'complete' ? location.href : ''");
    return state && state->starts_with(expected);
  });
}

}  // namespace velmora::testing
