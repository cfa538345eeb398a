// The page bridge's command dispatcher, free of any toolkit: it decides what becomes of a call
// that a page script makes through the bridge.
//
// The page bridge (in the platform layer) calls dispatch_command for every call with the
// command name, the address of the document that made the call, the labels of the web view and
// its window and the key the call carries; the key to compare it with is that document's own. The
// result says what to do:
//   - RunCommand: run the named service's command, handing it the grants that admitted the
//     call; the access test's lock is already released;
//   - Refusal: reject the call's promise in the page with `message` as its error (nothing is
//     shown to the user, nothing is logged);
//   - Dropped: send no answer at all (the call carried a wrong bridge key; one line to the
//     program's error-line sink, report_error_line, has said so, without either key).
//
// The order of the tests: page locality, bridge key, access grants (under their lock), the
// "plugin:" split, the application's own commands, the grant decision, the service look-up.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/build_config.h"
#include "context/access_grants.h"
#include "context/bridge_key.h"

namespace velmora {

// The schemes whose pages the platform serves itself inside the web view; their pages are the
// shell's own (local) pages. The local scheme is the only one this platform serves.
inline constexpr std::string_view kPlatformServedSchemes[] = {config::kLocalScheme};

// The bridge's internal data-channel fetch: a request of the platform's own, let through
// whatever the grants say (it still needs a service of that name to run).
inline constexpr std::string_view kDataChannelFetchCommand = "plugin:bridge|fetch_channel_data";

// The registered services and their commands, as the dispatcher needs to see them. The platform
// layer implements it over its services (the window service and any other); it is asked only
// after the access test's lock is released.
class CommandServices {
 public:
  enum class Lookup { ServiceMissing, CommandMissing, Found };

  virtual ~CommandServices() = default;
  [[nodiscard]] virtual Lookup find(std::string_view service, std::string_view command) const = 0;
};

// One call from a page.
struct CommandCall {
  std::string_view command;       // e.g. "plugin:window|start_dragging"
  std::string_view page_address;  // the address of the document that made the call
  std::string_view webview_label;
  std::string_view window_label;
  std::string_view key;  // the bridge key the call carries (text form)
};

struct RunCommand {
  std::string service;               // "window"
  std::string command;               // "start_dragging"
  std::vector<CommandGrant> grants;  // the grants that admitted the call, in list order
};
struct Refusal {
  std::string message;  // e.g. "Command plugin:dialog|message not allowed by ACL"
};
struct Dropped {};

using DispatchOutcome = std::variant<RunCommand, Refusal, Dropped>;

// Whether a page is one of the shell's own: same scheme and host as the local origin, or a page
// of a scheme the platform serves itself. An address that does not parse is not local.
[[nodiscard]] CallerOrigin caller_origin_of(std::string_view page_address);

// Decides one call. Safe to call from any thread.
[[nodiscard]] DispatchOutcome dispatch_command(const CommandCall& call, const AccessGrants& grants,
                                               const BridgeKey& document_key,
                                               const CommandServices& services);

}  // namespace velmora
