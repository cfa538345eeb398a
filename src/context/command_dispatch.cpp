#include "context/command_dispatch.h"

#include "support/error_line.h"
#include "support/url/url.h"

namespace velmora {

namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

struct SplitName {
  std::string service;
  std::string command;
};

// "plugin:" + service + "|" + command; text after a second "|" is ignored.
SplitName split_plugin_name(std::string_view rest) {
  const std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos) {
    return {std::string(rest), ""};
  }
  std::string_view command = rest.substr(bar + 1);
  command = command.substr(0, command.find('|'));
  return {std::string(rest.substr(0, bar)), std::string(command)};
}

Refusal not_found(std::string_view command) {
  return Refusal{"Command " + std::string(command) + " not found"};
}

}  // namespace

CallerOrigin caller_origin_of(std::string_view page_address) {
  const auto page = Url::parse(page_address);
  if (!page) {
    return CallerOrigin::Remote;
  }
  // The application's own address is the local origin too, so this one test covers both.
  static const auto local = Url::parse(config::kLocalOrigin);
  if (local && page->scheme() == local->scheme() && page->host() == local->host()) {
    return CallerOrigin::Local;
  }
  for (std::string_view scheme : kPlatformServedSchemes) {
    if (page->scheme() == scheme) {
      return CallerOrigin::Local;
    }
  }
  return CallerOrigin::Remote;
}

DispatchOutcome dispatch_command(const CommandCall& call, const AccessGrants& grants,
                                 const BridgeKey& document_key, const CommandServices& services) {
  // 1. Locality of the calling page.
  const CallerOrigin caller = caller_origin_of(call.page_address);

  // 2. The calling document's bridge key.
  if (!document_key.matches(call.key)) {
    report_error_line("velmora: a page bridge call was dropped: its bridge key did not match");
    return Dropped{};
  }

  // 3. The access test, under the grants' lock (held inside the test only).
  const auto kept = check_command_access(grants, call.command, call.page_address, caller,
                                         call.webview_label, call.window_label);

  // 4. The "plugin:" split.
  const bool plugin = call.command.starts_with(kPluginPrefix);
  const SplitName name =
      plugin ? split_plugin_name(call.command.substr(kPluginPrefix.size())) : SplitName{};

  // 5. The application's own commands from local pages skip the grants; none is registered.
  if (caller == CallerOrigin::Local && !plugin && grants.own_command_acl == OwnCommandAcl::Off) {
    return not_found(call.command);
  }

  // 6. The grant decision.
  if (call.command != kDataChannelFetchCommand && !kept) {
    return Refusal{"Command " + std::string(call.command) + " not allowed by ACL"};
  }

  // 7. The command itself.
  if (!plugin) {
    return not_found(call.command);
  }
  switch (services.find(name.service, name.command)) {
    case CommandServices::Lookup::ServiceMissing:
      return Refusal{"plugin " + name.service + " not found"};
    case CommandServices::Lookup::CommandMissing:
      return not_found(name.command);
    case CommandServices::Lookup::Found:
      break;
  }
  return RunCommand{name.service, name.command, kept.value_or(std::vector<CommandGrant>{})};
}

}  // namespace velmora
