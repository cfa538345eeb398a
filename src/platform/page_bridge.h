// The page bridge as page scripts see it. The platform puts, in every page of every window
// before the page's own scripts, a global object window.__velmora_bridge whose function
// invoke(command, args) sends a native command and returns a promise: resolved with the
// command's answer, rejected with the refusal or the failure. Scripts test that the object
// and its invoke function exist before calling.
#pragma once

#include <string_view>

namespace velmora {

inline constexpr std::string_view kPageBridgeGlobal = "__velmora_bridge";
inline constexpr std::string_view kPageBridgeInvoke = "invoke";

// The two window commands the drag strip calls.
inline constexpr std::string_view kCommandToggleMaximize = "plugin:window|internal_toggle_maximize";
inline constexpr std::string_view kCommandStartDragging = "plugin:window|start_dragging";

}  // namespace velmora
