// The page bridge: page scripts call native commands through invoke(command, args), which
// returns a promise; the native side answers each call once, with a value or a refusal text.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <string>

namespace velmora::gtk {

struct BridgeCall {
  std::string command;
  std::string args_json;     // the arguments as JSON ("{}" when the page gave none)
  std::string key;           // the run's key as the calling page's bridge script carries it
  std::string page_address;  // the web view's current address
};

// The answer of one call: a JSON value, or the refusal text that rejects the page's promise.
using BridgeResult = std::expected<std::string, std::string>;
// Called once with the answer; never called for a call that gets no answer at all.
using BridgeReply = std::function<void(BridgeResult)>;
// Runs on the main thread; it may keep the reply and call it later, from any thread.
using BridgeHandler = std::function<void(WebKitWebView* view, BridgeCall call, BridgeReply reply)>;

// The script that every main-frame document gets, carrying the run's key.
[[nodiscard]] std::string bridge_script(const std::string& key);

// Registers the bridge's message handler on a web view's content manager and adds the bridge
// script. The view passed to handler is the one that owns content.
void install_page_bridge(WebKitUserContentManager* content, const std::string& key,
                         BridgeHandler handler);

}  // namespace velmora::gtk
