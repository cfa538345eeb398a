/*
 * Fills the fixed configuration from build constants: product name, version, identifier, the shell
 * pages' security policy, front-end folder, packaging icons and the updater's settings text.
 */
#include "context/app_config.h"

#include <array>

#include "config/build_config.h"
#include "context/updater_build_settings.h"

namespace velmora {

std::string security_policy_text() {
  const std::string connect = "connect-src https://" + std::string(config::kAppHost);
  // The array holds views, and connect lives until the function returns, so its view stays valid
  // while the text is joined.
  const std::array<std::string_view, 10> directives{
      "default-src 'self'",    "script-src 'self'", "style-src 'self'",
      "img-src 'self' data:",  "font-src 'self'",   connect,
      "object-src 'none'",     "base-uri 'none'",   "form-action 'none'",
      "frame-ancestors 'none'"};
  std::string text;
  // The separator goes only between entries, giving "default-src 'self'; script-src 'self'; ..."
  // with no trailing "; ".
  for (const auto directive : directives) {
    if (!text.empty()) text += "; ";
    text += directive;
  }
  return text;
}

std::optional<std::string_view> AppConfig::settings_of(std::string_view service) const {
  // The key is copied into a std::string because the unordered_map has no transparent look-up.
  const auto found = service_settings.find(std::string(service));
  if (found == service_settings.end()) return std::nullopt;
  return found->second;
}

AppConfig build_app_config() {
  AppConfig result;
  result.product_name = std::string(config::kProductName);
  result.executable_name = "velmora";
  result.version = std::string(config::kVersion);
  result.identifier = std::string(config::kIdentifier);
  result.app.security.policy = SecurityPolicy{security_policy_text()};
  result.front_end.folder = "../www";
  result.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"};
  result.bundle.minimum_macos_version = "10.13";
  result.service_settings.emplace("updater", built_in_updater_settings());
  return result;
}

}  // namespace velmora
