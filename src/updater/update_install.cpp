#include "updater/update_install.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/user_folders.h"
#include "updater/archive_unpack.h"
#include "updater/install_folders.h"
#include "updater/install_location.h"
#include "updater/install_privileged.h"
#include "updater/install_process.h"

namespace velmora::updater {
namespace {

constexpr std::string_view kBackupName = "current_app";

bool is_permission_error(std::error_code code) {
  return code == std::errc::permission_denied || code == std::errc::operation_not_permitted;
}

bool path_exists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// The install location as an absolute path without a trailing separator.
std::filesystem::path normalized(const std::filesystem::path& location) {
  std::error_code ignored;
  auto path = std::filesystem::absolute(location, ignored).lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    path = path.parent_path();
  }
  return path;
}

// The plain moves: install location to the backup path, then the new bundle into place; the
// first move is undone when the second fails.
std::error_code move_into_place(InstallSystem& system, const std::filesystem::path& extraction,
                                const std::filesystem::path& location,
                                const std::filesystem::path& backup_path) {
  if (auto error = system.rename(location, backup_path, Replace::Allowed)) return error;
  const auto error = system.rename(extraction, location, Replace::Allowed);
  if (!error) return {};
  (void)system.rename(backup_path, location, Replace::Allowed);  // dropped: the roll-back decides
  return error;
}

// After a failed swap: the old bundle is back in place, or it is only at the backup path and is
// given a rescue name beside the install location or in the home folder.
InstallError roll_back(InstallSystem& system, InstallError error,
                       const std::filesystem::path& location,
                       const std::filesystem::path& backup_path, TempFolder& backup) {
  if (path_exists(location) || !path_exists(backup_path)) return error;

  const auto name = rescue_name(location);
  std::vector<std::filesystem::path> folders = {location.parent_path()};
  if (auto home = posix::home_folder()) folders.push_back(*home);
  std::filesystem::path left_at = backup_path;
  for (const auto& folder : folders) {
    const auto rescue = folder / name;
    if (path_exists(rescue)) continue;
    if (!system.rename(backup_path, rescue, Replace::Never)) {
      left_at = rescue;
      break;
    }
  }
  if (left_at == backup_path) backup.keep();
  return {InstallErrorKind::NotRestored,
          "failed to install the update and to restore the previous app, which was left at " +
              left_at.string()};
}

void touch(const std::filesystem::path& location) {
  // Tells file managers and desktop caches that the bundle changed; the outcome does not matter.
  const std::array<std::string, 2> argv = {"touch", location.string()};
  (void)run_and_wait(argv);
}

}  // namespace

std::expected<void, InstallError> install_archive(std::span<const std::uint8_t> archive,
                                                  const std::filesystem::path& install_location) {
  RealInstallSystem system;
  return install_archive(archive, install_location, system);
}

std::expected<void, InstallError> install_archive(std::span<const std::uint8_t> archive,
                                                  const std::filesystem::path& install_location,
                                                  InstallSystem& system) {
  // Only the program's own folder is ever replaced: never a folder of other programs or files.
  if (auto checked = check_install_location(install_location); !checked) {
    return std::unexpected(checked.error());
  }
  const auto location = normalized(install_location);
  struct stat info {};
  if (::stat(location.c_str(), &info) != 0) {
    return std::unexpected(file_system_error("cannot read the install location", location,
                                             {errno, std::generic_category()}));
  }
  const auto base = choose_base_folder(location, info.st_dev);
  if (!base) return std::unexpected(base.error());

  auto backup = TempFolder::create(*base, kBackupPrefix);
  if (!backup) return std::unexpected(backup.error());
  auto extraction = TempFolder::create(*base, kExtractionPrefix);
  if (!extraction) return std::unexpected(extraction.error());
  const auto& extraction_path = extraction->path();
  const auto backup_path = backup->path() / kBackupName;

  if (auto unpacked = unpack_archive(archive, extraction_path); !unpacked) return unpacked;
  // Without the mark the new folder could never be updated again.
  if (!has_bundle_mark(extraction_path)) {
    return std::unexpected(InstallError{
        InstallErrorKind::Archive,
        "the update archive holds no bundle mark `" + std::string(kBundleMarkName) + "`"});
  }
  if (::chmod(extraction_path.c_str(), 0755) != 0) {
    return std::unexpected(file_system_error("cannot set the permissions of", extraction_path,
                                             {errno, std::generic_category()}));
  }

  // The atomic exchange leaves the old bundle at the extraction path, removed with it below.
  std::error_code error = system.exchange(extraction_path, location);
  if (error && !is_permission_error(error)) {
    error = move_into_place(system, extraction_path, location, backup_path);
    if (error && !is_permission_error(error)) {
      return std::unexpected(roll_back(
          system, file_system_error("cannot move the new app into place at", location, error),
          location, backup_path, *backup));
    }
  }
  if (error &&
      !system.run_privileged(privileged_install_command(extraction_path, location, backup_path))) {
    return std::unexpected(
        roll_back(system,
                  {InstallErrorKind::PermissionDenied, "Failed to move the new app into place",
                   std::make_error_code(std::errc::permission_denied)},
                  location, backup_path, *backup));
  }
  touch(location);
  return {};
}

}  // namespace velmora::updater
