#include "platform/gtk/command_router.h"

#include "context/command_dispatch.h"

namespace velmora::gtk {
namespace {

// The services whose commands run inside the platform: the window service alone.
class PlatformCommands final : public CommandServices {
 public:
  Lookup find(std::string_view service, std::string_view command) const override {
    if (service != "window") return Lookup::ServiceMissing;
    if (command == "start_dragging" || command == "internal_toggle_maximize") return Lookup::Found;
    return Lookup::CommandMissing;
  }
};

}  // namespace

void route_page_call(const AccessGrants& grants, const std::shared_ptr<GtkWebviewWindow>& window,
                     BridgeCall call, BridgeReply reply) {
  if (!call.document_key) return;  // no key could be made for the document: no answer
  const PlatformCommands services;
  const velmora::CommandCall dispatched{call.command, call.page_address, window->label(),
                                        window->label(), call.key};
  const DispatchOutcome outcome =
      dispatch_command(dispatched, grants, *call.document_key, services);
  if (std::holds_alternative<Dropped>(outcome)) return;  // no answer at all
  if (const auto* refusal = std::get_if<Refusal>(&outcome)) {
    reply(std::unexpected(refusal->message));
    return;
  }
  const auto& run = std::get<RunCommand>(outcome);
  reply(run_window_command(*window, run.command));
}

}  // namespace velmora::gtk
