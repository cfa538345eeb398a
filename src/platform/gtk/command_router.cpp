#include "platform/gtk/command_router.h"

#include <cstdio>

#include "config/build_config.h"
#include "platform/gtk/gtk_application.h"
#include "platform/page_bridge.h"
#include "support/url/url.h"

namespace velmora::gtk {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool is_local_page(const std::string& address) {
  auto url = Url::parse(address);
  if (!url) return false;
  return url->scheme() == config::kLocalScheme && url->hostname() == "localhost";
}

// The two window commands are granted to the shell's own pages and the portal's https pages.
bool granted(const std::string& command, const std::string& address) {
  if (command != kCommandStartDragging && command != kCommandToggleMaximize) return false;
  if (is_local_page(address)) return true;
  auto url = Url::parse(address);
  if (!url || url->scheme() != "https") return false;
  return url->hostname() == config::kAppHost || url->hostname() == config::kStartHost;
}

}  // namespace

void route_page_call(GtkShellApplication& app, const std::shared_ptr<GtkWebviewWindow>& window,
                     BridgeCall call, BridgeReply reply) {
  if (call.key != app.bridge_key()) {
    std::fputs("velmora: a page call carried the wrong bridge key and was dropped\n", stderr);
    return;
  }
  const bool local = is_local_page(call.page_address);
  if (local && !call.command.starts_with(kPluginPrefix)) {
    reply(std::unexpected("Command " + call.command + " not found"));
    return;
  }
  if (!granted(call.command, call.page_address)) {
    reply(std::unexpected("Command " + call.command + " not allowed by ACL"));
    return;
  }
  const std::string_view rest = std::string_view(call.command).substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  const std::string_view service = rest.substr(0, bar);
  std::string_view command = bar == std::string_view::npos ? "" : rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  if (service != "window") {
    reply(std::unexpected("plugin " + std::string(service) + " not found"));
    return;
  }
  reply(run_window_command(*window, command));
}

}  // namespace velmora::gtk
