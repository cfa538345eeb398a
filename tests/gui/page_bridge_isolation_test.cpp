// The page bridge on a bare WebKitGTK view whose native side records every call that reaches
// it: which document a call is judged as, which key it carries, and what sub-frames can reach.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gui_harness.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/page_bridge.h"

namespace velmora::testing {
namespace {

constexpr const char* kCommand = "plugin:window|start_dragging";

// A view in an off-screen window with the bridge installed; each call that reaches the native
// side is recorded and answered with null.
class RecordingView {
 public:
  RecordingView() {
    const gtk::GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    gtk::install_page_bridge(content.get(),
                             [this](WebKitWebView*, gtk::BridgeCall call, gtk::BridgeReply reply) {
                               calls_.push_back(std::move(call));
                               reply(std::string("null"));
                             });
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content.get(), nullptr));
    gtk::attach_page_bridge(view_);
    window_ = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }
  ~RecordingView() { gtk_widget_destroy(window_); }
  RecordingView(const RecordingView&) = delete;
  RecordingView& operator=(const RecordingView&) = delete;

  WebKitWebView* view() const { return view_; }
  const std::vector<gtk::BridgeCall>& calls() const { return calls_; }

  bool load(const std::string& address) {
    webkit_web_view_load_uri(view_, address.c_str());
    return wait_loaded(address);
  }
  bool wait_loaded(const std::string& address) {
    return wait_until([&] {
      return evaluate_in(view_, "document.readyState === 'complete' ? location.href : ''") ==
             "\"" + address + "\"";
    });
  }
  // A call through the page's bridge object; the recorded call, once it has reached the
  // native side.
  const gtk::BridgeCall* invoke() {
    const std::size_t before = calls_.size();
    if (!evaluate_in(view_,
                     std::string("window.__velmora_bridge.invoke('") + kCommand + "'), true")) {
      return nullptr;
    }
    if (!wait_until([&] { return calls_.size() > before; })) return nullptr;
    return &calls_.back();
  }

 private:
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::vector<gtk::BridgeCall> calls_;
};

class PageBridgeIsolation : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<LocalHttpServer>();
    server_->add_page("/a", "<!doctype html><title>a</title>");
    server_->add_page("/slow", "<!doctype html><title>slow</title>");
    server_->add_page("/top", "<!doctype html><title>top</title>");
    // A page of another origin, framed by /top: it tries every way toward the native side,
    // with the key it is given in its fragment, and tells the top page what happened.
    server_->add_page("/frame", R"html(<!doctype html><script>
      var key = location.hash.slice(1), seen = [];
      var call = { id: 1, command: "plugin:window|start_dragging", args: "{}" };
      seen.push("bridge:" + typeof window.__velmora_bridge);
      var handlers = window.webkit && window.webkit.messageHandlers;
      var handler = handlers && handlers.velmoraBridge;
      seen.push("handler:" + typeof handler);
      if (handler) handler.postMessage({ kind: "call", key: key, command: call.command, args: "{}" });
      try {
        window.top.dispatchEvent(new CustomEvent("velmora-bridge-call",
                                                 { detail: JSON.stringify(call) }));
        seen.push("top-event:sent");
      } catch (e) { seen.push("top-event:" + e.name); }
      try {
        window.top.__velmora_bridge.invoke(call.command);
        seen.push("top-bridge:called");
      } catch (e) { seen.push("top-bridge:" + e.name); }
      parent.postMessage(seen.join(" "), "*");
    </script>)html");
  }
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override { ASSERT_TRUE(server_->listening()); }

  static inline std::unique_ptr<LocalHttpServer> server_;
};

TEST_F(PageBridgeIsolation, CallsAreJudgedAsTheCommittedDocumentWithItsOwnKey) {
  RecordingView page;
  ASSERT_TRUE(page.load(server_->url("/a")));
  const gtk::BridgeCall* first = page.invoke();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->page_address, server_->url("/a"));
  ASSERT_TRUE(first->document_key);
  EXPECT_TRUE(first->document_key->matches(first->key));
  const std::string first_key = first->key;

  // A same-document change of the address is followed; the document and its key stay.
  ASSERT_TRUE(evaluate_in(page.view(), "history.pushState({}, '', '/a2'), true"));
  const gtk::BridgeCall* moved = page.invoke();
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->page_address, server_->url("/a2"));
  EXPECT_EQ(moved->key, first_key);

  // While a navigation is pending (one the shell starts, which the web view's address shows at
  // once), the old document's calls are still judged as that document.
  server_->hold("/slow");
  webkit_web_view_load_uri(page.view(), server_->url("/slow").c_str());
  ASSERT_TRUE(wait_until([&] { return server_->waiting("/slow") == 1; }));
  const gtk::BridgeCall* pending = page.invoke();
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->page_address, server_->url("/a2"));
  EXPECT_TRUE(pending->document_key && pending->document_key->matches(first_key));

  // The committed document gets a key of its own; the earlier one, even sent from the bridge
  // world itself, no longer matches.
  server_->release("/slow");
  ASSERT_TRUE(page.wait_loaded(server_->url("/slow")));
  const gtk::BridgeCall* after = page.invoke();
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->page_address, server_->url("/slow"));
  EXPECT_NE(after->key, first_key);
  EXPECT_TRUE(after->document_key && after->document_key->matches(after->key));
  const std::size_t before = page.calls().size();
  ASSERT_TRUE(evaluate_in(page.view(),
                          "window.webkit.messageHandlers.velmoraBridge.postMessage({kind: 'call',"
                          " key: '" +
                              first_key + "', command: 'x', args: '{}'}), true",
                          gtk::kBridgeWorld));
  ASSERT_TRUE(wait_until([&] { return page.calls().size() > before; }));
  EXPECT_EQ(page.calls().back().key, first_key);
  EXPECT_FALSE(page.calls().back().document_key->matches(first_key));
}

TEST_F(PageBridgeIsolation, SubFramesAndPageScriptsCannotReachTheNativeSide) {
  RecordingView page;
  ASSERT_TRUE(page.load(server_->url("/top")));
  const gtk::BridgeCall* own = page.invoke();
  ASSERT_NE(own, nullptr);
  const std::string key = own->key;
  // The page's own world has no way to the handler.
  EXPECT_EQ(evaluate_in(page.view(),
                        "typeof (window.webkit && window.webkit.messageHandlers &&"
                        " window.webkit.messageHandlers.velmoraBridge)"),
            "\"undefined\"");

  // A frame of another origin, given the document's key, reaches nothing.
  ASSERT_TRUE(evaluate_in(
      page.view(),
      "window.addEventListener('message', function (e) { window.__report = e.data; });"
      "var f = document.createElement('iframe'); f.src = '" +
          server_->url_at("127.0.0.1", "/frame#" + key) + "'; document.body.appendChild(f), true"));
  std::optional<std::string> report;
  ASSERT_TRUE(wait_until([&] {
    report = evaluate_in(page.view(), "window.__report || ''");
    return report && *report != "\"\"";
  }));
  EXPECT_EQ(*report,
            "\"bridge:undefined handler:undefined top-event:SecurityError "
            "top-bridge:SecurityError\"");
  wait_until([] { return false; }, std::chrono::milliseconds(300));  // a stray call lands now
  EXPECT_EQ(page.calls().size(), 1u);
}

}  // namespace
}  // namespace velmora::testing
