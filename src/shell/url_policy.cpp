/*
 * Sorts an address into a verdict. The shell's own scheme and about, blob and data load as they
 * are; tel, sms and mailto go to the default handler; any other scheme that is not http or https
 * is blocked. Web addresses are judged by their lower-cased host, in a fixed order of checks. The
 * legacy host, tenant subdomains and plain-http app-host addresses are moved onto the https app
 * host through rewrite_to_app_host, and are blocked when the parser refuses a change.
 */
#include "shell/url_policy.h"

#include <array>
#include <string>
#include <string_view>

#include "config/build_config.h"
#include "support/ascii.h"
#include "support/concat.h"

namespace velmora {
namespace {

// Hosts that stay in the window over http and https, with any port.
constexpr std::array<std::string_view, 2> kLocalHosts = {"localhost", config::kLocalHostName};

// First labels under the portal domain that are the portal's own hosts, not tenants.
constexpr std::array<std::string_view, 4> kPortalLabels = {"start", "live", "dl", "www"};

// A linear scan with exact, case-sensitive comparison; callers pass the host already lower-cased.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  for (std::string_view entry : table) {
    if (entry == value) return true;
  }
  return false;
}

// A single-label host directly under the portal domain that is not one of the portal's own.
bool is_tenant_subdomain(std::string_view host) {
  // With portal domain D: "acme.D" is a tenant, "start.D" and "a.b.D" are not, and "D" or ".D"
  // fail the length check, because an empty first label would remain.
  const std::string suffix = concat(".", config::kPortalDomain);
  if (host.size() <= suffix.size() || !host.ends_with(suffix)) return false;
  const std::string_view prefix = host.substr(0, host.size() - suffix.size());
  if (prefix.find('.') != std::string_view::npos) return false;
  return !contains(kPortalLabels, prefix);
}

UrlVerdict rewrite_or_block(const Url& url) {
  if (auto rewritten = rewrite_to_app_host(url)) return verdict::Rewrite{std::move(*rewritten)};
  return verdict::Block{};
}

// The order of checks decides overlaps: local hosts win over both schemes. The start and challenge
// hosts are allowed only over https; over plain http they fall through to the later checks.
UrlVerdict classify_web_address(const Url& url, bool https, const std::string& host) {
  if (contains(kLocalHosts, host)) return verdict::Allow{};
  if (host == config::kAppHost) {
    if (!https) return rewrite_or_block(url);
    const auto query = url.query();
    // "/login" with no query, or with a bare "?", shows the welcome panel; "/login?x=1" or any
    // other path loads normally.
    if (url.pathname() == "/login" && (!query || query->empty())) return verdict::Welcome{};
    return verdict::Allow{};
  }
  if (https && host == config::kStartHost) return verdict::Allow{};
  if (host == config::kLegacyHost) return rewrite_or_block(url);
  if (is_tenant_subdomain(host)) return rewrite_or_block(url);
  if (https && host == config::kChallengeHost) return verdict::Allow{};
  // An empty host is blocked rather than handed to the default handler.
  if (host.empty()) return verdict::Block{};
  return verdict::External{url};
}

}  // namespace

UrlVerdict classify_url(const Url& url) {
  const std::string_view scheme = url.scheme();
  if (scheme == config::kLocalScheme || scheme == "about" || scheme == "blob" || scheme == "data") {
    return verdict::Allow{};
  }
  if (scheme == "tel" || scheme == "sms" || scheme == "mailto") return verdict::External{url};
  if (scheme != "https" && scheme != "http") return verdict::Block{};
  return classify_web_address(url, scheme == "https", ascii_lower(url.hostname()));
}

// Only the scheme, host, port and credentials are changed on the copy; path, query and fragment
// carry over. Any refused setter gives nothing, and the argument is never altered.
std::optional<Url> rewrite_to_app_host(const Url& url) {
  Url copy = url;
  if (!copy.set_protocol("https")) return std::nullopt;
  if (!copy.set_host(config::kAppHost)) return std::nullopt;
  if (!copy.set_port("")) return std::nullopt;
  if (!copy.set_username("")) return std::nullopt;
  if (!copy.set_password("")) return std::nullopt;
  return copy;
}

}  // namespace velmora
