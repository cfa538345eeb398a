/*
 * Builds the fixed access grants for the two window commands and tests each command call against
 * them. The build compiles a "*" window glob and URL patterns for the local origin and the https
 * app and start hosts, stopping at the first pattern that fails to compile. A check first parses
 * the page address. Then, under the grants' lock, any denied grant whose origin matches vetoes the
 * call. Finally it keeps the allowed grants whose origin and labels both match.
 */
#include "context/access_grants.h"

#include <utility>

#include "config/build_config.h"
#include "support/url/url.h"
#include "support/urlpattern/constructor_string_parser.h"

namespace velmora {

namespace {

// Wraps the glob compiler's error in the grants' error type, so every build step reports through
// one type.
std::expected<GlobPattern, GrantsBuildError> compile_glob(std::string_view text) {
  auto glob = GlobPattern::compile(text);
  if (!glob) {
    return std::unexpected(GrantsBuildError{glob.error().message});
  }
  return std::move(*glob);
}

// Produces three grants in order: the local one, then one per host. Each admits any window label
// and has no web-view pattern or scope. Each call compiles its patterns afresh.
std::expected<std::vector<CommandGrant>, GrantsBuildError> window_command_grants() {
  auto every_window = compile_glob("*");
  if (!every_window) {
    return std::unexpected(every_window.error());
  }
  std::vector<CommandGrant> grants;
  grants.push_back(CommandGrant{GrantOrigin{GrantOrigin::Local{}}, {*every_window}, {}, {}});
  for (std::string_view host : {config::kAppHost, config::kStartHost}) {
    auto origin = compile_remote_origin("https://" + std::string(host) + "/*");
    if (!origin) {
      return std::unexpected(origin.error());
    }
    grants.push_back(CommandGrant{std::move(*origin), {*every_window}, {}, {}});
  }
  return grants;
}

// A local caller is admitted only by a local grant, whatever the page address. A remote caller
// needs a remote grant and a page address that parsed and matches its pattern, so an unparsable
// address admits no remote caller.
bool origin_admits(const GrantOrigin& origin, CallerOrigin caller, const std::optional<Url>& page) {
  if (caller == CallerOrigin::Local) {
    return origin.is_local();
  }
  const auto* remote = std::get_if<GrantOrigin::Remote>(&origin.value);
  return remote != nullptr && page.has_value() && remote->pattern.test(*page);
}

// A grant admits the labels when any web-view pattern matches the web-view label or any window
// pattern matches the window label. A grant with both lists empty admits nothing.
bool labels_admit(const CommandGrant& grant, std::string_view webview_label,
                  std::string_view window_label) {
  for (const auto& pattern : grant.webview_patterns) {
    if (pattern.matches(webview_label)) {
      return true;
    }
  }
  for (const auto& pattern : grant.window_patterns) {
    if (pattern.matches(window_label)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::expected<GrantOrigin, GrantsBuildError> compile_remote_origin(std::string_view pattern_text) {
  auto init = urlpattern::parse_constructor_string(pattern_text);
  if (!init) {
    return std::unexpected(GrantsBuildError{"URL pattern \"" + std::string(pattern_text) +
                                            "\": " + init.error().message});
  }
  auto wildcard_if_empty = [](std::optional<std::string>& part) {
    if (!part || part->empty()) {
      part = "*";
    }
  };
  wildcard_if_empty(init->search);
  wildcard_if_empty(init->hash);
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") {
    init->pathname = "*";
  }
  // The constructor text gives a host without a port an empty port; the grants let any port
  // through unless the text names one.
  wildcard_if_empty(init->port);
  wildcard_if_empty(init->username);
  wildcard_if_empty(init->password);
  auto pattern = urlpattern::UrlPattern::create(*init);
  if (!pattern) {
    return std::unexpected(GrantsBuildError{"URL pattern \"" + std::string(pattern_text) +
                                            "\": " + pattern.error().message});
  }
  return GrantOrigin{GrantOrigin::Remote{std::string(pattern_text), std::move(*pattern)}};
}

std::expected<AccessGrants, GrantsBuildError> build_access_grants() {
  AccessGrants grants;
  for (std::string_view command : {kToggleMaximizeCommand, kStartDraggingCommand}) {
    auto list = window_command_grants();
    if (!list) {
      return std::unexpected(list.error());
    }
    grants.allowed.emplace(std::string(command), std::move(*list));
  }
  grants.own_command_acl = OwnCommandAcl::Off;
  return grants;
}

std::optional<std::vector<CommandGrant>> check_command_access(
    const AccessGrants& grants, std::string_view command, std::string_view page_address,
    CallerOrigin caller, std::string_view webview_label, std::string_view window_label) {
  std::optional<Url> page;
  if (auto parsed = Url::parse(page_address)) {
    page = std::move(*parsed);
  }
  // The lock is held until the function returns, covering both map look-ups and the copies pushed
  // into kept.
  const auto held = grants.lock.hold();
  // A denial needs only its origin to match; labels are never checked for denied grants.
  if (const auto denied = grants.denied.find(command); denied != grants.denied.end()) {
    for (const CommandGrant& grant : denied->second) {
      if (origin_admits(grant.origin, caller, page)) {
        return std::nullopt;
      }
    }
  }
  const auto allowed = grants.allowed.find(command);
  if (allowed == grants.allowed.end()) {
    return std::nullopt;
  }
  // For example, a remote caller on an https page of the app host in any window drops the local
  // grant and keeps the app-host grant.
  std::vector<CommandGrant> kept;
  for (const CommandGrant& grant : allowed->second) {
    if (origin_admits(grant.origin, caller, page) &&
        labels_admit(grant, webview_label, window_label)) {
      kept.push_back(grant);
    }
  }
  // An empty result is reported as nothing, so a caller never receives an empty list.
  if (kept.empty()) {
    return std::nullopt;
  }
  return kept;
}

}  // namespace velmora
