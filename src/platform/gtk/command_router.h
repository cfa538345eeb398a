// Carries a page call from the bridge through its document's key and the access test to the
// service that runs it, and the answer back to the page.
#pragma once

#include <memory>

#include "platform/gtk/gtk_webview_window.h"
#include "platform/gtk/page_bridge.h"

namespace velmora {
struct AccessGrants;
}  // namespace velmora

namespace velmora::gtk {

// Tests the call against the grants with its document's key and runs it. Main thread.
void route_page_call(const AccessGrants& grants, const std::shared_ptr<GtkWebviewWindow>& window,
                     BridgeCall call, BridgeReply reply);

// The platform's window service: "start_dragging" and "internal_toggle_maximize" for the
// window whose page called. Main thread.
[[nodiscard]] BridgeResult run_window_command(GtkWebviewWindow& window, std::string_view command);

}  // namespace velmora::gtk
