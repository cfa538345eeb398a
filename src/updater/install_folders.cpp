#include "updater/install_folders.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace velmora::updater {
namespace {

constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kNameAttempts = 100;

std::string random_suffix() {
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix +=
        kNameCharacters[randombytes_uniform(static_cast<std::uint32_t>(kNameCharacters.size()))];
  }
  return suffix;
}

// The new folder, open and locked; -1 with errno set when it cannot be, or when a sweep removed
// it before the lock was taken (errno EEXIST then: a new name is tried).
int open_locked(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (info.st_nlink == 0) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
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
  if (sodium_init() < 0) {
    return std::unexpected(file_system_error("cannot seed random names for a folder in", base,
                                             std::make_error_code(std::errc::io_error)));
  }
  std::filesystem::path path;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    path = base / (std::string(prefix) + random_suffix());
    if (::mkdir(path.c_str(), 0700) == 0) {
      const int lock = open_locked(path);
      if (lock >= 0) return TempFolder(path, lock);
    }
    if (errno != EEXIST) break;
  }
  return std::unexpected(file_system_error("cannot create the temporary folder", path,
                                           {errno, std::generic_category()}));
}

TempFolder::TempFolder(TempFolder&& other) noexcept
    : path_(std::move(other.path_)), lock_(other.lock_), keep_(other.keep_) {
  other.path_.clear();
  other.lock_ = -1;
}

TempFolder::~TempFolder() {
  if (!keep_ && !path_.empty()) {
    std::error_code ignored;  // what cannot be removed stays behind
    std::filesystem::remove_all(path_, ignored);
  }
  // Released only once the folder is gone: a sweep never meets it unlocked.
  if (lock_ >= 0) ::close(lock_);
}

void TempFolder::keep() {
  keep_ = true;
  const int fd = ::open((path_ / kKeptMarkName).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

std::filesystem::path rescue_name(const std::filesystem::path& install_location) {
  const auto name = install_location.filename();
  return name.stem().string() + " (previous version)" + name.extension().string();
}

}  // namespace velmora::updater
