// Access grants: which native command may be called from which page in which window.
// Built once at start-up (build_access_grants), held in the application context and only read
// afterwards; check_command_access is the test the command dispatcher applies to every call.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/glob.h"
#include "support/urlpattern/urlpattern.h"

namespace velmora {

// Where a calling page must come from.
struct GrantOrigin {
  // The shell's own pages, served at the local origin.
  struct Local {
    friend bool operator==(const Local&, const Local&) = default;
  };
  // A page whose address matches a URL pattern: its text and its compiled form.
  struct Remote {
    std::string pattern_text;
    urlpattern::UrlPattern pattern;
    friend bool operator==(const Remote&, const Remote&) = default;
  };

  std::variant<Local, Remote> value;

  [[nodiscard]] bool is_local() const { return std::holds_alternative<Local>(value); }
  friend bool operator==(const GrantOrigin&, const GrantOrigin&) = default;
};

// A reference to an entry of the per-grant scope table.
using ScopeRef = std::uint64_t;
// Extra data handed to a command with its grant (a JSON text); no grant carries one here.
using ScopeData = std::string;

// One grant of one command.
struct CommandGrant {
  GrantOrigin origin;
  std::vector<GlobPattern> window_patterns;
  std::vector<GlobPattern> webview_patterns;
  std::optional<ScopeRef> scope;

  friend bool operator==(const CommandGrant&, const CommandGrant&) = default;
};

// Whether a calling page is one of the shell's own pages (decided by the dispatcher).
enum class CallerOrigin { Local, Remote };

// Whether calls of the application's own commands (no "plugin:" prefix) from local pages are
// tested against the grants too.
enum class OwnCommandAcl { Off, On };

// The lock that guards the grants while a call is tested. Copies and moves get a fresh lock:
// the grants themselves are never written after the build.
class GrantsLock {
 public:
  GrantsLock() = default;
  GrantsLock(const GrantsLock&) {}
  GrantsLock& operator=(const GrantsLock&) { return *this; }
  [[nodiscard]] std::unique_lock<std::mutex> hold() const { return std::unique_lock(mutex_); }
  friend bool operator==(const GrantsLock&, const GrantsLock&) { return true; }

 private:
  mutable std::mutex mutex_;
};

struct AccessGrants {
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
  std::map<ScopeRef, ScopeData> scopes;                         // per-grant scopes
  std::map<std::string, ScopeData, std::less<>> global_scopes;  // by service name
  std::map<ScopeRef, ScopeData> scope_caches;
  std::optional<ScopeData> global_scope_cache;
  OwnCommandAcl own_command_acl = OwnCommandAcl::Off;
  GrantsLock lock;

  friend bool operator==(const AccessGrants&, const AccessGrants&) = default;
};

// The two window commands that every portal window's drag strip calls.
inline constexpr std::string_view kToggleMaximizeCommand = "plugin:window|internal_toggle_maximize";
inline constexpr std::string_view kStartDraggingCommand = "plugin:window|start_dragging";

struct GrantsBuildError {
  std::string message;  // names the pattern that did not compile
};

// A remote origin from a URL pattern text, with the grants' adjustments made before compiling:
// an absent or empty search or hash becomes "*", an absent, empty or "/" path becomes "*", and
// an absent (or empty) port, user name or password matches anything.
[[nodiscard]] std::expected<GrantOrigin, GrantsBuildError> compile_remote_origin(
    std::string_view pattern_text);

// The grants as built: both window commands, each with the local grant and a remote grant for
// the https pages of the portal's app host and start host, window pattern "*". A pattern that
// does not compile is an error (the context build treats it as fatal).
[[nodiscard]] std::expected<AccessGrants, GrantsBuildError> build_access_grants();

// The grants that admit a call of command from the page at page_address, in the web view and
// window with these labels, in list order; nothing when none does. Takes the grants' lock for
// the look-up and filtering only; the grants returned are copies.
[[nodiscard]] std::optional<std::vector<CommandGrant>> check_command_access(
    const AccessGrants& grants, std::string_view command, std::string_view page_address,
    CallerOrigin caller, std::string_view webview_label, std::string_view window_label);

}  // namespace velmora
