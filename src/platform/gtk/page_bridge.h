// The page bridge: page scripts call native commands through invoke(command, args), which
// returns a promise; the native side answers each call once, with a value or a refusal text.
//
// Only the top frame's document reaches the native side. The native message handler lives in
// a script world of the bridge's own, which page scripts cannot enter; that world's script runs
// in the top frame only and talks to the page's bridge object by events on window whose detail
// is a string. Sub-frames have neither the bridge object nor a way into that world.
//
// Every committed document of the top frame gets a key of its own, handed to the bridge world's
// script of that document; a call made with any other key (one of an earlier document, say) is
// judged as a wrong key. A call is judged against the address of the document committed in the
// top frame (followed through the document's own changes of its address within its origin),
// never the address of a navigation that is still pending.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "context/bridge_key.h"

namespace velmora::gtk {

// The script world in which the native handler and the bridge's own script live.
inline constexpr const char* kBridgeWorld = "velmora-bridge";

struct BridgeCall {
  std::string command;
  std::string args_json;  // the arguments as JSON ("{}" when the page gave none)
  std::string key;        // the key the call carries
  // The key of the document committed in the top frame when the call arrived; none when no key
  // could be made (the call is then dropped).
  std::optional<BridgeKey> document_key;
  std::string page_address;  // the address of that committed document, as it stands
};

// The answer of one call: a JSON value, or the refusal text that rejects the page's promise.
using BridgeResult = std::expected<std::string, std::string>;
// Called once with the answer; never called for a call that gets no answer at all.
using BridgeReply = std::function<void(BridgeResult)>;
// Runs on the main thread; it may keep the reply and call it later, from any thread.
using BridgeHandler = std::function<void(WebKitWebView* view, BridgeCall call, BridgeReply reply)>;

// Registers the bridge's message handler on a web view's content manager and adds the two
// bridge scripts (the page's bridge object and the bridge world's relay).
void install_page_bridge(WebKitUserContentManager* content, BridgeHandler handler);

// Starts following the committed documents of a web view whose content manager has the bridge.
// Call it on the main thread right after the view is made, before the event loop runs again.
void attach_page_bridge(WebKitWebView* view);

}  // namespace velmora::gtk
