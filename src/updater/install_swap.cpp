/*
 * Puts an unpacked bundle at the install location. swap_into_place tries the atomic exchange
 * first; on a failure other than a permission error it makes two renames under a SwapGuard, and
 * when those fail roll_back leaves the old bundle in place or under a rescue name. Permission
 * errors end as PermissionDenied with the error code, for the caller to handle.
 */
#include "updater/install_swap.h"

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/posix/user_folders.h"
#include "updater/swap_guard.h"
#include "updater/swap_seam.h"

namespace velmora::updater {
namespace {

// lstat, so a link at the path counts as present even when it points nowhere.
bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The plain moves: install location to the backup path, then the new bundle into place; the
// first move is undone when the second fails.
std::error_code move_into_place(InstallSystem& system, const std::filesystem::path& extraction,
                                const std::filesystem::path& location,
                                const std::filesystem::path& backup_path) {
  // Nothing has moved yet, so this error is returned as it is.
  if (auto error = system.rename(location, backup_path, Replace::Allowed)) return error;
  swap_seam_between_moves();
  const auto error = system.rename(extraction, location, Replace::Allowed);
  if (!error) return {};
  (void)system.rename(backup_path, location, Replace::Allowed);  // dropped: the roll-back decides
  return error;
}

}  // namespace

bool is_permission_error(std::error_code code) {
  return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

std::expected<void, InstallError> swap_into_place(InstallSystem& system,
                                                  const std::filesystem::path& extraction,
                                                  const std::filesystem::path& location,
                                                  const std::filesystem::path& backup_path,
                                                  TempFolder& backup) {
  // invalid_argument is not a permission error, so it leads to the two moves, as a file system
  // without the exchange would.
  std::error_code error = swap_seam_refuses_exchange()
                              ? std::make_error_code(std::errc::invalid_argument)
                              : system.exchange(extraction, location);
  // E.g. EACCES from the exchange skips straight to the PermissionDenied result with nothing
  // moved; EINVAL leads to the moves.
  if (error && !is_permission_error(error)) {
    // Between the moves there is no program at the install location: a quit waits.
    const SwapGuard guard;
    // The quit has waited for swaps already: a first move now would be cut off by its end.
    if (!guard.admitted()) {
      std::string message = "the program is quitting: the new app was not moved into place at `";
      message += location.native();
      message += "`, the old one is left as it was";
      return std::unexpected(InstallError{InstallErrorKind::FileSystem, std::move(message),
                                          std::make_error_code(std::errc::operation_canceled)});
    }
    error = move_into_place(system, extraction, location, backup_path);
    // A permission error here also ends as PermissionDenied, without roll_back; move_into_place
    // has already tried to restore.
    if (error && !is_permission_error(error)) {
      return std::unexpected(roll_back(
          system, file_system_error("cannot move the new app into place at", location, error),
          location, backup_path, backup));
    }
  }
  if (error) {
    return std::unexpected(InstallError{
        InstallErrorKind::PermissionDenied,
        "cannot move the new app into place at `" + location.string() + "`: " + error.message(),
        error});
  }
  return {};
}

InstallError roll_back(InstallSystem& system, InstallError error,
                       const std::filesystem::path& location,
                       const std::filesystem::path& backup_path, TempFolder& backup) {
  // Nothing to rescue when something is back at the location or the backup is gone: the error
  // passes through unchanged.
  if (path_exists(location) || !path_exists(backup_path)) return error;

  const auto name = rescue_name(location);
  std::vector<std::filesystem::path> folders = {location.parent_path()};
  if (auto home = posix::home_folder()) folders.push_back(*home);
  std::filesystem::path left_at = backup_path;
  for (const auto& folder : folders) {
    const auto rescue = folder / name;
    // This check plus Replace::Never keeps an existing rescue from being overwritten, including
    // where rename falls back to a plain rename.
    if (path_exists(rescue)) continue;
    if (!system.rename(backup_path, rescue, Replace::Never)) {
      left_at = rescue;
      break;
    }
  }
  // No rename succeeded: the backup then holds the only copy of the old bundle, so it is kept.
  if (left_at == backup_path) backup.keep();
  return {InstallErrorKind::NotRestored,
          "failed to install the update and to restore the previous app, which was left at " +
              left_at.string()};
}

}  // namespace velmora::updater
