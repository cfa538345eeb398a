/*
 * Makes and names the working folders of an installation. choose_base_folder picks a base folder
 * on the bundle's device, and TempFolder::create makes a randomly named folder inside it, holding
 * it under flock until the TempFolder ends. The leftover sweep takes the same lock before removing
 * anything, so a live installation's folder is never swept. keep() leaves a marker file that makes
 * the sweep pass the folder by for good.
 */
#include "updater/install_folders.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/posix/system_error.h"

namespace velmora::updater {
namespace {

// 62 characters; six of them give 62^6 possible names per prefix.
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

std::string random_suffix() {
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    // randombytes_uniform gives an unbiased index below the bound, so each character is equally
    // likely.
    suffix +=
        kNameCharacters[randombytes_uniform(static_cast<std::uint32_t>(kNameCharacters.size()))];
  }
  return suffix;
}

// The new folder, open and locked. A folder that a sweep removed before the lock was taken
// gives EEXIST: a new name is tried.
std::expected<posix::Fd, posix::SystemError> open_locked(const std::filesystem::path& path) {
  posix::Fd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(posix::last_error());
  struct stat info {};
  if (::flock(fd.get(), LOCK_EX) != 0 || ::fstat(fd.get(), &info) != 0) {
    return std::unexpected(posix::last_error());
  }
  // A removed directory still open here has a link count of zero, which means a sweep deleted it
  // between mkdir and flock.
  if (info.st_nlink == 0) return std::unexpected(posix::from_errno(EEXIST));
  return fd;
}

}  // namespace

std::filesystem::path temp_directory() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && *tmpdir != '\0') return tmpdir;
  return "/tmp";
}

InstallError file_system_error(std::string_view what, const std::filesystem::path& path,
                               std::error_code code) {
  return {InstallErrorKind::FileSystem,
          std::string(what) + " `" + path.string() + "`: " + code.message(), code};
}

std::expected<std::filesystem::path, InstallError> choose_base_folder(
    const std::filesystem::path& install_location, dev_t device) {
  // The temporary folder comes first, so the install location's parent is used only when the
  // temporary folder is missing, is not a directory or lies on another device.
  for (const auto& candidate : {temp_directory(), install_location.parent_path()}) {
    struct stat info {};
    if (candidate.empty() || ::stat(candidate.c_str(), &info) != 0) continue;
    if (info.st_dev != device || !S_ISDIR(info.st_mode)) continue;
    std::error_code error;
    auto resolved = std::filesystem::canonical(candidate, error);
    if (!error) return resolved;
  }
  return std::unexpected(InstallError{InstallErrorKind::NotSameDevice,
                                      "temp directory is not on the same mount point as the app"});
}

std::expected<TempFolder, InstallError> TempFolder::create(const std::filesystem::path& base,
                                                           std::string_view prefix) {
  // sodium_init returns a negative value only on failure; calling it again after a success is
  // harmless.
  if (sodium_init() < 0) {
    return std::unexpected(file_system_error("cannot seed random names for a folder in", base,
                                             std::make_error_code(std::errc::io_error)));
  }
  std::filesystem::path path;
  // Stays EEXIST when every one of the 100 names collides, and the error then names the last path
  // tried.
  posix::SystemError failure = posix::from_errno(EEXIST);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = base / (std::string(prefix) + random_suffix());
    if (::mkdir(path.c_str(), 0700) != 0) {
      failure = posix::last_error();
      if (failure.code == EEXIST) continue;
      break;
    }
    auto lock = open_locked(path);
    if (lock) return TempFolder(path, std::move(*lock));
    failure = lock.error();
    if (failure.code == EEXIST) continue;  // swept before it was locked: gone already
    // Made here but never locked: it goes again, so nothing is left behind.
    (void)::rmdir(path.c_str());
    break;
  }
  return std::unexpected(file_system_error("cannot create the temporary folder", path,
                                           {failure.code, std::generic_category()}));
}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(std::move(other.lock_)), keep_(other.keep_) {
  // An empty path makes the moved-from object's destructor remove nothing.
  other.path_.clear();
}

TempFolder::~TempFolder() {
  if (!keep_ && !path_.empty()) {
    std::error_code ignored;  // what cannot be removed stays behind
    std::filesystem::remove_all(path_, ignored);
  }
  // The lock is released after this, with the member: a sweep never meets the folder unlocked.
}

void TempFolder::keep() {
  keep_ = true;
  // Only the file's presence matters to the sweep; the descriptor closes when this function
  // returns.
  posix::Fd mark(::open((path_ / kKeptMarkName).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

std::filesystem::path rescue_name(const std::filesystem::path& install_location) {
  const auto name = install_location.filename();
  // For example, "app.AppImage" gives "app (previous version).AppImage", and "bin" gives "bin
  // (previous version)".
  return name.stem().string() + " (previous version)" + name.extension().string();
}

}  // namespace velmora::updater
