// Working folders left behind by installations that ended without finishing (killed, power
// cut): found in every place an installation stages and removed, unless their installation
// is still running.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <vector>

namespace velmora::updater {

// Where an installation of `install_location` may stage: the temporary folder and the folder
// that holds the install location (the privileged installer's place too).
[[nodiscard]] std::vector<std::filesystem::path> staging_places(
    const std::filesystem::path& install_location);

// Removes the backup and extraction folders in `places` that this user owns, that no running
// installation holds locked and that were not kept on purpose. Gives how many went.
std::size_t sweep_leftovers(std::span<const std::filesystem::path> places);

}  // namespace velmora::updater
