// The update installation: puts the bundle of a verified update archive in place of the running
// one, with a backup, a roll-back and the privileged installer where the bundle's folder is not
// writable.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

#include "updater/install_error.h"
#include "updater/install_system.h"

namespace velmora::updater {

// A verified update archive with what the privileged installer needs to check it again itself.
struct UpdateArchive {
  std::span<const std::uint8_t> bytes;
  std::string_view signature;  // Base64 text of the minisign signature
  std::string_view version;    // the offered version
};

// Removes the leftovers of earlier installations, unpacks the archive (gzip + tar, one
// top-level bundle folder) into a new folder on the install location's device and exchanges it
// with `install_location` atomically; falls back to two renames. Where the user may not change
// the install location, hands the archive to the privileged installer, which checks and installs
// it as root. On failure the old bundle is at the install location again, or the error names
// where it was left. Blocks the calling thread, including while the administrator answers.
[[nodiscard]] std::expected<void, InstallError> install_archive(
    const UpdateArchive& archive, const std::filesystem::path& install_location,
    InstallSystem& system);

// The same with the real system, `pkexec` asking for administrator rights.
[[nodiscard]] std::expected<void, InstallError> install_archive(
    const UpdateArchive& archive, const std::filesystem::path& install_location,
    const std::filesystem::path& pkexec = "/usr/bin/pkexec");

// An archive without a signature (tests of the unprivileged path).
[[nodiscard]] std::expected<void, InstallError> install_archive(
    std::span<const std::uint8_t> archive, const std::filesystem::path& install_location);
[[nodiscard]] std::expected<void, InstallError> install_archive(
    std::span<const std::uint8_t> archive, const std::filesystem::path& install_location,
    InstallSystem& system);

}  // namespace velmora::updater
