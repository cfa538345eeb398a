// The update installation: puts the bundle of a verified update archive in place of the running
// one, with a backup, a roll-back and administrator rights where the bundle's folder is not
// writable.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>

#include "updater/install_error.h"
#include "updater/install_system.h"

namespace velmora::updater {

// Unpacks `archive` (gzip + tar, one top-level bundle folder) into a new folder beside the
// install location's device and exchanges it with `install_location` atomically; falls back to
// two renames, then to the same with administrator rights. On failure the old bundle is at the
// install location again, or the error names where it was left. Blocks the calling thread,
// including while the user answers the administrator request.
[[nodiscard]] std::expected<void, InstallError> install_archive(
    std::span<const std::uint8_t> archive, const std::filesystem::path& install_location);

// The same through the given operations (the file-system moves and the privileged command).
[[nodiscard]] std::expected<void, InstallError> install_archive(
    std::span<const std::uint8_t> archive, const std::filesystem::path& install_location,
    InstallSystem& system);

}  // namespace velmora::updater
