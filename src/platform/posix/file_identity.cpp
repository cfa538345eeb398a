/*
 * Takes a path's device and inode with lstat, without following a link. It later unlinks the path
 * only when lstat still gives the same pair, so a file put there since is left alone.
 */
#include "platform/posix/file_identity.h"

#include <sys/stat.h>
#include <unistd.h>

namespace velmora::posix {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  if (path.empty() || ::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

void remove_if_same(const std::filesystem::path& path,
                    const std::optional<FileIdentity>& identity) {
  // No recorded identity, or nothing at the path now, means nothing is removed.
  if (!identity || file_identity(path) != identity) return;
  (void)::unlink(path.c_str());
}

}  // namespace velmora::posix
