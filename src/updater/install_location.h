// Whether a folder may be replaced by an update: only velmora's own folder, which carries the
// bundle mark, and never a folder that other programs or files share.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "updater/install_error.h"

namespace velmora::updater {

// The bundle mark: a small file in the program's own folder that names the program. Installs
// and update archives carry it; an update never replaces a folder without it.
inline constexpr std::string_view kBundleMarkName = "velmora.bundle";

// Accepts `location` when, with its symbolic links resolved, it is not the root folder, not a
// home folder, not a folder named "bin", and holds the bundle mark (a regular file whose first
// line is the product name). Otherwise a NotABundle error that says why.
[[nodiscard]] std::expected<void, InstallError> check_install_location(
    const std::filesystem::path& location);

// Whether `folder` holds the bundle mark.
[[nodiscard]] bool has_bundle_mark(const std::filesystem::path& folder);

}  // namespace velmora::updater
