// Which file a path names (device and inode), so that a process removes only the file it made
// itself, not one another process put at the same path later.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace velmora::posix {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what is at path itself (a link is not followed); none when nothing is.
[[nodiscard]] std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

// Removes path when it still names the file with that identity.
void remove_if_same(const std::filesystem::path& path, const std::optional<FileIdentity>& identity);

}  // namespace velmora::posix
