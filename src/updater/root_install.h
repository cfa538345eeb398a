// The privileged installer's work, as root: it trusts nothing the user can still change. It
// copies the archive and the signature into a folder only root can write, verifies them there
// against the key it was built with, unpacks its own copy, makes everything root's and swaps.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "updater/install_error.h"
#include "updater/install_system.h"
#include "updater/update_verify.h"

namespace velmora::updater {

// The installer's own settings, compiled into it.
struct RootInstallKey {
  std::string public_key;  // Base64 text of the minisign public-key file
  SignedVersionRule signed_version = SignedVersionRule::Optional;
};

// Installs `request` when `own_folder` (the folder of the installer's executable) is the install
// location, carries the bundle mark, and it and the folder that holds it are root's (the
// effective user's) and writable by no one else. Errors name the step and the system's cause.
[[nodiscard]] std::expected<void, InstallError> install_as_root(
    const PrivilegedInstall& request, const std::filesystem::path& own_folder,
    const RootInstallKey& key, InstallSystem& system);

}  // namespace velmora::updater
