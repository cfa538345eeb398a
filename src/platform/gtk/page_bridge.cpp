#include "platform/gtk/page_bridge.h"

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string_view>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"
#include "platform/page_bridge.h"
#include "support/replace_all.h"
#include "support/url/url.h"

namespace velmora::gtk {
namespace {

constexpr const char* kHandlerName = "velmoraBridge";
constexpr const char* kStateKey = "velmora-page-bridge";
// The events between the page's bridge object and the bridge world's relay. Both carry a JSON
// text as their detail: a string is the one kind of value that crosses between script worlds
// without handing either world an object of the other.
constexpr std::string_view kCallEvent = "velmora-bridge-call";
constexpr std::string_view kAnswerEvent = "velmora-bridge-answer";

// The page's bridge object. A call goes out as {id, command, args} and comes back as {id,
// answer} (the native side's {"ok":value} or {"error":text}) or {id, error}. A call that is
// dropped gets no answer, and its promise stays pending.
constexpr std::string_view kPageScript = R"js((function () {
  if (window.@GLOBAL@) return;
  var target = window, Custom = window.CustomEvent, parse = JSON.parse;
  var stringify = JSON.stringify, has = Object.prototype.hasOwnProperty;
  var pending = {}, next = 1;
  target.addEventListener("@ANSWER@", function (event) {
    if (typeof event.detail !== "string") return;
    var message;
    try { message = parse(event.detail); } catch (e) { return; }
    if (!message || !has.call(pending, message.id)) return;
    var call = pending[message.id];
    delete pending[message.id];
    if (typeof message.error === "string") { call.reject(message.error); return; }
    var parsed;
    try { parsed = parse(message.answer); } catch (e) { call.reject(String(e)); return; }
    if (has.call(parsed, "ok")) call.resolve(parsed.ok);
    else call.reject(parsed.error);
  });
  function invoke(command, args) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      pending[id] = { resolve: resolve, reject: reject };
      var detail = stringify({ id: id, command: String(command),
                               args: stringify(args === undefined ? {} : args) });
      target.dispatchEvent(new Custom("@CALL@", { detail: detail }));
    });
  }
  Object.defineProperty(window, "@GLOBAL@", {
    value: Object.freeze({ invoke: invoke }), configurable: false, writable: false
  });
})();)js";

// The relay in the bridge world: it asks the native side for this document's key once, then
// carries each call of the page's bridge object to the native handler and the answer back,
// with the document's address as it stands (history.pushState and new fragments change it
// within the document). Page scripts cannot reach into this world to alter what it sends.
constexpr std::string_view kRelayScript = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@HANDLER@;
  if (!channel) return;
  var key = channel.postMessage({ kind: "key" });
  function answer(detail) {
    window.dispatchEvent(new CustomEvent("@ANSWER@", { detail: JSON.stringify(detail) }));
  }
  window.addEventListener("@CALL@", function (event) {
    if (typeof event.detail !== "string") return;
    var call;
    try { call = JSON.parse(event.detail); } catch (e) { return; }
    if (!call || typeof call.command !== "string") return;
    var args = typeof call.args === "string" ? call.args : "{}";
    key.then(function (text) {
      if (typeof text !== "string") return undefined;
      return channel.postMessage({ kind: "call", key: text, command: call.command, args: args,
                                   address: String(location.href) });
    }).then(function (reply) {
      if (typeof reply === "string") answer({ id: call.id, answer: reply });
    }, function (error) { answer({ id: call.id, error: String(error) }); });
  });
})();)js";

// What the bridge knows of one web view: its handler, and the document committed in its top
// frame. Owned by the web view's content manager; main thread only.
struct BridgeState {
  BridgeHandler handler;
  WebKitWebView* view = nullptr;  // weak: cleared when the view goes
  std::string committed_address;
  std::optional<BridgeKey> key;
};

BridgeState* state_of(WebKitUserContentManager* content) {
  return static_cast<BridgeState*>(g_object_get_data(G_OBJECT(content), kStateKey));
}

std::string current_uri(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

void new_document(BridgeState& state, std::string address) {
  state.committed_address = std::move(address);
  auto key = BridgeKey::generate();
  if (key) {
    state.key = std::move(*key);
  } else {
    state.key.reset();  // every call of this document is dropped
  }
}

// A navigation that is still pending leaves the committed document in place, whatever address
// the web view already shows for it; only a commit brings a new document and a new key.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_COMMITTED)
    new_document(*static_cast<BridgeState*>(data), current_uri(view));
}

// The address a call is judged against: the committed document's, or the one its bridge world
// reports when that keeps the committed document's origin (a change within the document never
// alters the origin; anything else is not this document speaking).
std::string judged_address(const BridgeState& state, const std::string& reported) {
  const auto committed = Url::parse(state.committed_address);
  const auto now = Url::parse(reported);
  if (committed && now && now->scheme() == committed->scheme() &&
      now->host() == committed->host() && now->has_host() == committed->has_host()) {
    return now->href();
  }
  return state.committed_address;
}

std::string property_text(JSCValue* message, const char* name) {
  GObjectPtr<JSCValue> value(jsc_value_object_get_property(message, name));
  if (!value || !jsc_value_is_string(value.get())) return {};
  GCharPtr text(jsc_value_to_string(value.get()));
  return text ? text.get() : "";
}

BridgeReply make_reply(WebKitScriptMessageReply* reply, JSCContext* js) {
  // The last reference may be dropped on a worker thread; WebKit objects are let go on the
  // main thread only.
  auto held = std::shared_ptr<WebKitScriptMessageReply>(
      webkit_script_message_reply_ref(reply), [](WebKitScriptMessageReply* r) {
        post_to_main([r] { webkit_script_message_reply_unref(r); });
      });
  auto js_held =
      std::shared_ptr<JSCContext>(static_cast<JSCContext*>(g_object_ref(js)),
                                  [](JSCContext* c) { post_to_main([c] { g_object_unref(c); }); });
  return [held, js_held](BridgeResult result) {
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
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* state = static_cast<BridgeState*>(data);
  WebKitWebView* view = state->view;
  if (view == nullptr || !jsc_value_is_object(message)) return FALSE;
  JSCContext* js = jsc_value_get_context(message);
  const std::string kind = property_text(message, "kind");
  if (kind == "key") {
    // Only the bridge world's relay can ask, once, at the start of its document.
    if (!state->key) return FALSE;
    GObjectPtr<JSCValue> value(jsc_value_new_string(js, state->key->text().c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
    return TRUE;
  }
  if (kind != "call") return FALSE;
  BridgeCall call;
  call.command = property_text(message, "command");
  call.key = property_text(message, "key");
  call.args_json = property_text(message, "args");
  if (call.args_json.empty()) call.args_json = "{}";
  call.document_key = state->key;
  call.page_address = judged_address(*state, property_text(message, "address"));
  state->handler(view, std::move(call), make_reply(reply, js));
  return TRUE;
}

std::string filled(std::string_view source) {
  std::string script(source);
  replace_all(script, "@HANDLER@", kHandlerName);
  replace_all(script, "@GLOBAL@", kPageBridgeGlobal);
  replace_all(script, "@CALL@", kCallEvent);
  replace_all(script, "@ANSWER@", kAnswerEvent);
  return script;
}

void add_top_frame_script(WebKitUserContentManager* content, std::string_view source,
                          const char* world) {
  const std::string text = filled(source);
  const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
      world == nullptr
          ? webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr)
          : webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                             nullptr, nullptr),
      &webkit_user_script_unref);
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

void install_page_bridge(WebKitUserContentManager* content, BridgeHandler handler) {
  // Every web view gets a content manager of its own, so the state kept on it (the view, the
  // document's key) is that view's alone: a message received here can only come from it.
  auto* state = new BridgeState;
  state->handler = std::move(handler);
  // The blank document a view starts with has no key of its own until one commits.
  new_document(*state, "");
  g_object_set_data_full(G_OBJECT(content), kStateKey, state,
                         [](gpointer d) { delete static_cast<BridgeState*>(d); });
  g_signal_connect(content,
                   (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), state);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName,
                                                                         kBridgeWorld);
  add_top_frame_script(content, kPageScript, nullptr);
  add_top_frame_script(content, kRelayScript, kBridgeWorld);
}

void attach_page_bridge(WebKitWebView* view) {
  BridgeState* state = state_of(webkit_web_view_get_user_content_manager(view));
  if (state == nullptr) return;
  state->view = view;
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&state->view));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), state);
}

}  // namespace velmora::gtk
