// The user's own folders, as the environment and the user database name them.
#pragma once

#include <filesystem>
#include <optional>

namespace velmora::posix {

// The home folder the user database gives the real user; none when it has none.
[[nodiscard]] std::optional<std::filesystem::path> account_home_folder();

// HOME when it is set and not empty, else the user database's; none when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> home_folder();

// $XDG_CONFIG_HOME when it is an absolute path (a relative one is not a valid base folder and
// is passed over), else ".config" in the home folder; none when no home folder is known.
[[nodiscard]] std::optional<std::filesystem::path> config_folder();

}  // namespace velmora::posix
