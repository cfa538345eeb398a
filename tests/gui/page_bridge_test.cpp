// The page bridge on the real GTK platform: the dialog service's alert and confirm, and the
// window commands from the shell's own pages and from other origins.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "config/build_config.h"
#include "gui_harness.h"
#include "platform/gtk/page_bridge.h"
#include "shell/portal_window.h"

namespace velmora::testing {
namespace {

class PageBridgeGui : public AppSuite<PageBridgeGui> {
 protected:
  static void SetUpTestSuite() {
    AppSuite::SetUpTestSuite();
    server_->add_page("/plain", "<!doctype html><title>plain</title><p>plain page</p>");
    server_->add_page("/slow", "<!doctype html><title>slow</title>");
  }
  static PortalWindow open_plain() {
    auto window = open_portal_window(test_->app, "main", *Url::parse(server_->url("/plain")));
    EXPECT_TRUE(window.has_value());
    if (!window || !wait_for_page(**window, server_->url("/plain"))) return nullptr;
    return *window;
  }
  static PortalWindow open_start_page() {
    auto window = open_portal_window(test_->app, "main", LocalPage{"index.html"});
    EXPECT_TRUE(window.has_value());
    if (!window || !wait_for_page(**window, std::string(config::kLocalOrigin))) return nullptr;
    return *window;
  }

  // Starts a call in the page and waits for the settled promise: "resolved:..." or
  // "rejected:...".
  static std::optional<std::string> settle(WebviewWindow& window, const std::string& promise) {
    if (!evaluate(window, "window.__settled = undefined; (" + promise +
                              ").then(function (v) { window.__settled = 'resolved:' + v; },"
                              " function (e) { window.__settled = 'rejected:' + e; }), true")) {
      return std::nullopt;
    }
    std::optional<std::string> settled;
    wait_until([&] {
      settled = evaluate(window, "window.__settled === undefined ? null : window.__settled");
      return settled && *settled != "null";
    });
    return settled;
  }
};

std::size_t visible_dialogs() { return shown_toplevels(GTK_TYPE_DIALOG).size(); }

TEST_F(PageBridgeGui, AlertReturnsAtOnceAndConfirmIsRejected) {
  auto window = open_plain();
  ASSERT_TRUE(window);
  // alert does not block the page: the statement after it runs in the same evaluation.
  EXPECT_EQ(evaluate(*window, "alert('hello'); 'went on'"), "\"went on\"");
  EXPECT_EQ(settle(*window, "confirm('sure?')"),
            "\"rejected:Command plugin:dialog|message not allowed by ACL\"");
  // Without a message both fail with a type error in the page.
  EXPECT_EQ(evaluate(*window, "try { alert(); 'no error' } catch (e) { e.name }"), "\"TypeError\"");
  EXPECT_EQ(settle(*window, "confirm()"), "\"rejected:TypeError: a message is required\"");
  wait_until([] { return false; }, std::chrono::milliseconds(300));  // a dialog would show now
  EXPECT_EQ(visible_dialogs(), 0u);
}

TEST_F(PageBridgeGui, ToggleMaximizeFromTheStartPageMaximizesAndRestores) {
  if (!window_manager_running()) {
    GTEST_SKIP() << "maximizing needs a window manager (openbox) on the test display";
  }
  auto window = open_start_page();
  ASSERT_TRUE(window);
  const std::string call =
      "window.__velmora_bridge.invoke('plugin:window|internal_toggle_maximize')";
  EXPECT_EQ(settle(*window, call), "\"resolved:null\"");
  EXPECT_TRUE(wait_until([&] { return window->is_maximized().value_or(false); }));
  EXPECT_EQ(settle(*window, call), "\"resolved:null\"");
  EXPECT_TRUE(wait_until([&] { return !window->is_maximized().value_or(true); }));
}

TEST_F(PageBridgeGui, WindowCommandsFromAnotherOriginAreRefused) {
  auto window = open_plain();
  ASSERT_TRUE(window);
  for (const char* command :
       {"plugin:window|internal_toggle_maximize", "plugin:window|start_dragging"}) {
    EXPECT_EQ(settle(*window, std::string("window.__velmora_bridge.invoke('") + command + "')"),
              std::string("\"rejected:Command ") + command + " not allowed by ACL\"");
  }
  wait_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(window->is_maximized(), false);
}

TEST_F(PageBridgeGui, CallsWithAnotherKeyGetNoAnswer) {
  auto window = open_start_page();
  ASSERT_TRUE(window);
  WebKitWebView* view = web_view_of(*window);
  ASSERT_NE(view, nullptr);
  // Only the bridge's own script world can speak to the channel; even there a made-up key gets
  // no answer (the web view's automatic empty answer is not a reply).
  ASSERT_TRUE(evaluate_in(view,
                          "window.__raw = 'pending'; window.webkit.messageHandlers.velmoraBridge"
                          ".postMessage({kind: 'call', key: 'forged', command: "
                          "'plugin:window|start_dragging', args: '{}'})"
                          ".then(function (a) { window.__raw = typeof a; }), true",
                          gtk::kBridgeWorld));
  EXPECT_TRUE(wait_until(
      [&] { return evaluate_in(view, "window.__raw", gtk::kBridgeWorld) == "\"undefined\""; }));
  // Starting a drag with no button held does nothing and still answers.
  EXPECT_EQ(settle(*window, "window.__velmora_bridge.invoke('plugin:window|start_dragging')"),
            "\"resolved:null\"");
}

TEST_F(PageBridgeGui, CallsDuringAPendingNavigationAreJudgedAsTheSendingPage) {
  auto window = open_start_page();
  ASSERT_TRUE(window);
  server_->hold("/slow");
  // The shell starts it, as its navigate tasks do: the web view shows the new address at once.
  ASSERT_TRUE(window->navigate(*Url::parse(server_->url("/slow"))));
  ASSERT_TRUE(wait_until([&] { return server_->waiting("/slow") == 1; }));
  // The start page is granted the window commands; the page on its way in is not.
  const std::string call = "window.__velmora_bridge.invoke('plugin:window|start_dragging')";
  EXPECT_EQ(settle(*window, call), "\"resolved:null\"");
  server_->release("/slow");
  ASSERT_TRUE(wait_for_page(*window, server_->url("/slow")));
  EXPECT_EQ(settle(*window, call),
            "\"rejected:Command plugin:window|start_dragging not allowed by ACL\"");
}

}  // namespace
}  // namespace velmora::testing
