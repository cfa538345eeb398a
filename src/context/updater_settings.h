// The updater service's settings, as read from the "updater" entry of the per-service settings.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.h"

namespace velmora {

enum class InstallMode { BasicUi, Quiet, Passive };

struct WindowsInstallerSettings {
  InstallMode install_mode = InstallMode::Passive;
  std::vector<std::string> installer_args;
  friend bool operator==(const WindowsInstallerSettings&,
                         const WindowsInstallerSettings&) = default;
};

struct UpdaterSettings {
  std::vector<Url> endpoints;
  std::string pubkey;  // Base64 of the minisign public key file
  std::optional<WindowsInstallerSettings> windows;
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  bool require_signed_version = false;
  bool allow_downgrades = false;
  friend bool operator==(const UpdaterSettings&, const UpdaterSettings&) = default;
};

// Reads the settings from their JSON text. Both key forms are accepted ("allowDowngrades" and
// "allow-downgrades"); unknown keys are ignored. Errors carry the reader's message, for example
// "duplicate field `pubkey`" or "missing field `pubkey`".
[[nodiscard]] std::expected<UpdaterSettings, std::string> read_updater_settings(
    std::string_view json);

// The check the updater service makes when it starts: unless insecure transport is allowed,
// every endpoint's scheme must be exactly "https". An empty list passes here.
[[nodiscard]] std::expected<void, std::string> check_updater_endpoints(
    const UpdaterSettings& settings);

inline constexpr std::string_view kInsecureEndpointError =
    "The configured updater endpoint must use a secure protocol like `https`.";

}  // namespace velmora
