// The shell command that puts the new bundle in place with administrator rights, for when the
// installing user may not write the bundle's folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::updater {

// `text` as one literal shell word: in single quotes, each single quote written as '\''.
[[nodiscard]] std::string shell_word(std::string_view text);

// One command that first makes the extraction folder root's and writable by no one else, then
// exchanges the extraction folder and the install location atomically where
// the system's mv can, and otherwise moves the install location to the backup path and the
// extraction folder to the install location, moving the backup back if the second move fails.
// It removes the old bundle on success and ends with a failure status when nothing is in place.
[[nodiscard]] std::string privileged_install_command(const std::filesystem::path& extraction,
                                                     const std::filesystem::path& install_location,
                                                     const std::filesystem::path& backup_path);

}  // namespace velmora::updater
