#include "platform/gtk/page_bridge.h"

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/page_bridge.h"

namespace velmora::gtk {
namespace {

constexpr const char* kHandlerName = "velmoraBridge";

// The native side answers with a JSON text: {"ok":value} or {"error":text}. A call that is
// dropped gets the web view's automatic undefined answer, and its promise stays pending.
constexpr std::string_view kBridgeTemplate = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@HANDLER@;
  if (!channel || window.@GLOBAL@) return;
  var key = "@KEY@";
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var message = { key: key, command: String(command),
                      args: JSON.stringify(args === undefined ? {} : args) };
      channel.postMessage(message).then(function (answer) {
        if (typeof answer !== "string") return;
        var parsed = JSON.parse(answer);
        if (Object.prototype.hasOwnProperty.call(parsed, "ok")) resolve(parsed.ok);
        else reject(parsed.error);
      }, function (error) { reject(String(error)); });
    });
  }
  Object.defineProperty(window, "@GLOBAL@", {
    value: Object.freeze({ invoke: invoke }), configurable: false, writable: false
  });
})();)js";

struct BridgeData {
  BridgeHandler handler;
};

std::string property_text(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

// The web view that owns this content manager; each web view has its own manager.
WebKitWebView* owner_of(WebKitUserContentManager* content) {
  return static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(content), "velmora-web-view"));
}

gboolean on_message(WebKitUserContentManager* content, JSCValue* message,
                    WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<BridgeData*>(data);
  WebKitWebView* view = owner_of(content);
  if (view == nullptr || !jsc_value_is_object(message)) return FALSE;
  BridgeCall call;
  call.command = property_text(message, "command");
  call.key = property_text(message, "key");
  call.args_json = property_text(message, "args");
  if (call.args_json.empty()) call.args_json = "{}";
  const char* uri = webkit_web_view_get_uri(view);
  call.page_address = uri != nullptr ? uri : "";

  JSCContext* js = jsc_value_get_context(message);
  // The last reference may be dropped on a worker thread; WebKit objects are let go on the
  // main thread only.
  auto held = std::shared_ptr<WebKitScriptMessageReply>(
      webkit_script_message_reply_ref(reply), [](WebKitScriptMessageReply* r) {
        post_to_main([r] { webkit_script_message_reply_unref(r); });
      });
  auto js_held =
      std::shared_ptr<JSCContext>(static_cast<JSCContext*>(g_object_ref(js)),
                                  [](JSCContext* c) { post_to_main([c] { g_object_unref(c); }); });
  BridgeReply answer = [held, js_held](BridgeResult result) {
    nlohmann::json envelope;
    if (result) {
      envelope["ok"] = nlohmann::json::parse(*result, nullptr, false);
      if (envelope["ok"].is_discarded()) envelope["ok"] = nullptr;
    } else {
      envelope["error"] = result.error();
    }
    post_to_main([held, js_held, text = envelope.dump()] {
      GObjectPtr<JSCValue> value(jsc_value_new_string(js_held.get(), text.c_str()));
      webkit_script_message_reply_return_value(held.get(), value.get());
    });
  };
  bridge->handler(view, std::move(call), std::move(answer));
  return TRUE;
}

}  // namespace

static void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string bridge_script(const std::string& key) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@HANDLER@", kHandlerName);
  replace_all(script, "@GLOBAL@", kPageBridgeGlobal);
  replace_all(script, "@KEY@", key);
  return script;
}

void install_page_bridge(WebKitUserContentManager* content, const std::string& key,
                         BridgeHandler handler) {
  auto* data = new BridgeData{std::move(handler)};
  g_signal_connect_data(
      content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
      G_CALLBACK(on_message), data,
      [](gpointer d, GClosure*) { delete static_cast<BridgeData*>(d); }, GConnectFlags{});
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         nullptr);
  const std::string source = bridge_script(key);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace velmora::gtk
