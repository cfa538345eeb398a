// The user's own folders, as the environment and the user database name them: the one source
// of them for the shell, the updater and the GTK layer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::posix {

// The home folder the user database gives the real user; none when it has none.
[[nodiscard]] std::optional<std::filesystem::path> account_home_folder();

// HOME when it is set and not empty, else the user database's; none when neither is known.
[[nodiscard]] std::optional<std::filesystem::path> home_folder();

// $XDG_CONFIG_HOME when it is an absolute path (a relative one is not a valid base folder and
// is passed over), else ".config" in the home folder; none when no home folder is known.
[[nodiscard]] std::optional<std::filesystem::path> config_folder();
// The same for $XDG_DATA_HOME (".local/share") and $XDG_CACHE_HOME (".cache").
[[nodiscard]] std::optional<std::filesystem::path> data_folder();
[[nodiscard]] std::optional<std::filesystem::path> cache_folder();

// XDG_RUNTIME_DIR as it is set, unchecked; none when unset.
[[nodiscard]] std::optional<std::string> runtime_folder_setting();

}  // namespace velmora::posix
