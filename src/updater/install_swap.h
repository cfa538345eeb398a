// Putting an unpacked bundle in place of the running one: the atomic exchange, the two moves
// where the exchange is not available, and the roll-back when neither works.
#pragma once

#include <expected>
#include <filesystem>

#include "updater/install_error.h"
#include "updater/install_folders.h"
#include "updater/install_system.h"

namespace velmora::updater {

// Exchanges `extraction` and `location` (the old bundle is then at `extraction`); where the
// exchange fails for another reason than a missing permission, moves `location` to
// `backup_path` and `extraction` to `location`. A missing permission fails with kind
// PermissionDenied and nothing moved; any other failure has been rolled back.
[[nodiscard]] std::expected<void, InstallError> swap_into_place(
    InstallSystem& system, const std::filesystem::path& extraction,
    const std::filesystem::path& location, const std::filesystem::path& backup_path,
    TempFolder& backup);

// After a failed swap: the old bundle is back in place, or it is only at the backup path and is
// given a rescue name beside the install location or in the home folder (else `backup` is
// kept). Gives the error to report.
[[nodiscard]] InstallError roll_back(InstallSystem& system, InstallError error,
                                     const std::filesystem::path& location,
                                     const std::filesystem::path& backup_path, TempFolder& backup);

[[nodiscard]] bool is_permission_error(std::error_code code);

}  // namespace velmora::updater
