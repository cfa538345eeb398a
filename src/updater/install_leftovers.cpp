/*
 * Removes working folders that earlier installations left behind. It looks in the temporary folder
 * and in the install location's parent for names with the backup or extraction prefix. It removes
 * only those owned by the effective user, not locked by a running installation and carrying no
 * kept mark.
 */
#include "updater/install_leftovers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/posix/fd.h"
#include "updater/install_folders.h"

namespace velmora::updater {
namespace {

bool is_working_folder_name(const std::string& name) {
  return name.starts_with(kBackupPrefix) || name.starts_with(kExtractionPrefix);
}

// Removes `folder` when it is ours, unlocked and not kept. The lock is held while removing, so
// an installation that starts meanwhile cannot take the folder.
bool remove_if_left_over(const std::filesystem::path& folder) {
  const posix::Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return false;
  struct stat info {};
  struct stat kept {};
  // LOCK_NB makes a folder held by a running installation fail at once, so it is skipped rather
  // than waited on. A successful fstatat means the kept mark exists.
  if (::fstat(fd.get(), &info) != 0 || info.st_uid != ::geteuid() ||
      ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 ||
      ::fstatat(fd.get(), std::string(kKeptMarkName).c_str(), &kept, AT_SYMLINK_NOFOLLOW) == 0) {
    return false;
  }
  std::error_code error;
  // Counts as removed only when at least one entry went and no error came back.
  return std::filesystem::remove_all(folder, error) > 0 && !error;
}

}  // namespace

std::vector<std::filesystem::path> staging_places(const std::filesystem::path& install_location) {
  std::vector<std::filesystem::path> places = {temp_directory()};
  auto location = install_location.lexically_normal();
  // For example, "/opt/app/" becomes "/opt/app", so the parent is "/opt". A bare "app" has no
  // parent, which leaves only the temporary folder.
  if (!location.has_filename()) location = location.parent_path();  // "a/b/" is "a/b"
  const auto parent = location.parent_path();
  if (!parent.empty()) places.push_back(parent);
  return places;
}

std::size_t sweep_leftovers(std::span<const std::filesystem::path> places) {
  std::size_t removed = 0;
  for (const auto& place : places) {
    std::error_code error;
    std::filesystem::directory_iterator it(place, error);
    if (error) continue;
    // An error while stepping ends this place's scan, but the remaining places are still swept.
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
      if (error) break;
      if (!is_working_folder_name(it->path().filename().string())) continue;
      if (remove_if_left_over(it->path())) ++removed;
    }
  }
  return removed;
}

}  // namespace velmora::updater
