// Where the program itself lives and what its file systems allow.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>

namespace velmora::posix {

// The program folder's two executables: the entry that every launch starts (it hands over, or
// becomes the first copy and runs the shell in its place), and the shell with the toolkit.
inline constexpr const char* kEntryProgramName = "velmora";
inline constexpr const char* kShellProgramName = "velmora-shell";

// The running executable's file as it is now, links resolved; none when the system does not
// say. A restart after an update starts the file at this path, and the update replaces its
// folder.
[[nodiscard]] std::optional<std::filesystem::path> executable_path();

// The longest file name the folder's file system takes, in bytes; none when it does not say.
[[nodiscard]] std::optional<std::size_t> longest_file_name(const std::filesystem::path& folder);

}  // namespace velmora::posix
