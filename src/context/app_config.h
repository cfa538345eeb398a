// The built-in configuration: every value is compiled in and the same in every run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// The Content-Security-Policy of the shell's own pages (the portal's pages bring their own).
struct SecurityPolicy {
  std::string text;
  friend bool operator==(const SecurityPolicy&, const SecurityPolicy&) = default;
};

// The policy text: ten directives joined by "; ", connect-src naming the portal's app host.
[[nodiscard]] std::string security_policy_text();

struct FileAccessScheme {
  bool enabled = false;
  std::vector<std::string> allowed_paths;
  friend bool operator==(const FileAccessScheme&, const FileAccessScheme&) = default;
};

struct SecuritySettings {
  std::optional<SecurityPolicy> policy;
  std::optional<SecurityPolicy> development_policy;
  bool freeze_prototypes = false;
  // Off: the local page server adds its script hashes and nonces to the policy.
  bool disable_policy_additions = false;
  FileAccessScheme file_access;
  std::optional<std::vector<std::pair<std::string, std::string>>> extra_headers;
  friend bool operator==(const SecuritySettings&, const SecuritySettings&) = default;
};

// A window the platform would open at start; the list is empty (the set-up step opens "main").
struct StartupWindow {
  std::string label;
  friend bool operator==(const StartupWindow&, const StartupWindow&) = default;
};

struct ApplicationSettings {
  std::vector<StartupWindow> windows;
  SecuritySettings security;
  bool global_api_object = false;
  bool private_window_api = false;
  std::optional<std::string> tray_icon;
  friend bool operator==(const ApplicationSettings&, const ApplicationSettings&) = default;
};

struct FrontEndSettings {
  std::string folder;  // the start page's files, compiled in as the asset table
  std::optional<std::string> development_server;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::string> before_development_command;
  friend bool operator==(const FrontEndSettings&, const FrontEndSettings&) = default;
};

// Packaging values; nothing reads them at run time.
struct BundleSettings {
  std::vector<std::string> icons;
  std::string minimum_macos_version;
  friend bool operator==(const BundleSettings&, const BundleSettings&) = default;
};

struct AppConfig {
  std::string product_name;
  std::string executable_name;
  std::string version;
  std::string identifier;
  ApplicationSettings app;
  FrontEndSettings front_end;
  BundleSettings bundle;
  // Service name to its settings as compact JSON text; only "updater" is present.
  std::unordered_map<std::string, std::string> service_settings;

  // The settings of one service, or nothing for a service without settings.
  [[nodiscard]] std::optional<std::string_view> settings_of(std::string_view service) const;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// The configuration of this build.
[[nodiscard]] AppConfig build_app_config();

}  // namespace velmora
