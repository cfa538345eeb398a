#include "updater/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "platform/posix/file_identity.h"
#include "updater/archive_unpack.h"
#include "updater/install_folders.h"
#include "updater/install_leftovers.h"
#include "updater/install_location.h"
#include "updater/install_process.h"
#include "updater/install_swap.h"

namespace velmora::updater {
namespace {

// The install location as an absolute path without a trailing separator.
std::filesystem::path normalized(const std::filesystem::path& location) {
  std::error_code ignored;
  auto path = std::filesystem::absolute(location, ignored).lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) {
    path = path.parent_path();
  }
  return path;
}

// Tells file managers and desktop caches that the bundle changed; the outcome does not matter.
// A folder of another user's (the administrator's, after the privileged installer) is left
// alone: its installer has touched it already.
void touch(const std::filesystem::path& location) {
  struct stat info {};
  if (::stat(location.c_str(), &info) != 0 || info.st_uid != ::geteuid()) return;
  const std::array<std::string, 2> argv = {"touch", location.string()};
  (void)run_and_wait(argv);
}

// The privileged installer checks the archive again and installs it as root. Its verdict is
// what it left on disk: an installer ended after its exchange (killed, or pkexec's answer
// lost) has put a marked new folder in place, which is a success whatever the exit status said.
std::expected<void, std::string> install_privileged(InstallSystem& system,
                                                    const UpdateArchive& archive,
                                                    const std::filesystem::path& location) {
  // Which folder is at the install location: the installer exchanges it for another.
  const auto before = posix::file_identity(location);
  auto installed = system.run_privileged({.archive = archive.bytes,
                                          .signature = archive.signature,
                                          .version = std::string(archive.version)});
  if (installed) return installed;
  const auto after = posix::file_identity(location);
  if (before && after && *before != *after && has_bundle_mark(location)) return {};
  return installed;
}

InstallError privileged_failure(std::string_view cause) {
  return {InstallErrorKind::PermissionDenied,
          "Failed to move the new app into place: " + std::string(cause),
          std::make_error_code(std::errc::permission_denied)};
}

std::expected<void, InstallError> install_privileged_only(InstallSystem& system,
                                                          const UpdateArchive& archive,
                                                          const std::filesystem::path& location) {
  if (auto installed = install_privileged(system, archive, location); !installed) {
    return std::unexpected(privileged_failure(installed.error()));
  }
  touch(location);
  return {};
}

}  // namespace

std::expected<void, InstallError> install_archive(const UpdateArchive& archive,
                                                  const std::filesystem::path& install_location,
                                                  const std::filesystem::path& pkexec) {
  RealInstallSystem system(pkexec);
  return install_archive(archive, install_location, system);
}

std::expected<void, InstallError> install_archive(std::span<const std::uint8_t> archive,
                                                  const std::filesystem::path& install_location) {
  return install_archive(UpdateArchive{.bytes = archive, .signature = {}, .version = {}},
                         install_location);
}

std::expected<void, InstallError> install_archive(std::span<const std::uint8_t> archive,
                                                  const std::filesystem::path& install_location,
                                                  InstallSystem& system) {
  return install_archive(UpdateArchive{.bytes = archive, .signature = {}, .version = {}},
                         install_location, system);
}

std::expected<void, InstallError> install_archive(const UpdateArchive& archive,
                                                  const std::filesystem::path& install_location,
                                                  InstallSystem& system) {
  // Only the program's own folder is ever replaced: never a folder of other programs or files.
  if (auto checked = check_install_location(install_location); !checked) {
    return std::unexpected(checked.error());
  }
  const auto location = normalized(install_location);
  struct stat info {};
  if (::stat(location.c_str(), &info) != 0) {
    return std::unexpected(
        file_system_error("cannot read the install location", location, last_system_error()));
  }
  (void)sweep_leftovers(staging_places(location));
  const auto base = choose_base_folder(location, info.st_dev);
  if ((!base || ::access(base->c_str(), W_OK) != 0) &&
      ::access(location.parent_path().c_str(), W_OK) != 0) {
    // No folder of this user's on the program's file system (a temporary folder on another one
    // and a folder of the administrator's): only the privileged installer can put the update in
    // place, and it stages beside the program's folder itself.
    return install_privileged_only(system, archive, location);
  }
  if (!base) return std::unexpected(base.error());

  auto backup = TempFolder::create(*base, kBackupPrefix);
  if (!backup) return std::unexpected(backup.error());
  auto extraction = TempFolder::create(*base, kExtractionPrefix);
  if (!extraction) return std::unexpected(extraction.error());
  const auto& extraction_path = extraction->path();
  const auto backup_path = backup->path() / kBackupName;

  if (auto unpacked = unpack_archive(archive.bytes, extraction_path); !unpacked) return unpacked;
  // Without the mark the new folder could never be updated again.
  if (!has_bundle_mark(extraction_path)) {
    return std::unexpected(InstallError{
        InstallErrorKind::Archive,
        "the update archive holds no bundle mark `" + std::string(kBundleMarkName) + "`"});
  }
  if (::chmod(extraction_path.c_str(), 0755) != 0) {
    return std::unexpected(
        file_system_error("cannot set the permissions of", extraction_path, last_system_error()));
  }

  // The atomic exchange leaves the old bundle at the extraction path, removed with it below.
  auto swapped = swap_into_place(system, extraction_path, location, backup_path, *backup);
  if (!swapped && swapped.error().kind == InstallErrorKind::PermissionDenied) {
    // What this user unpacked is never what root installs: the installer unpacks its own copy.
    auto privileged = install_privileged(system, archive, location);
    if (privileged) {
      swapped = {};
    } else {
      swapped = std::unexpected(roll_back(system, privileged_failure(privileged.error()), location,
                                          backup_path, *backup));
    }
  }
  if (!swapped) return swapped;
  touch(location);
  return {};
}

}  // namespace velmora::updater
