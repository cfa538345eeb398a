#include "updater/install_way.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "support/concat.h"

namespace velmora::updater {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

InstallError unsafe(const std::filesystem::path& folder, std::string_view why) {
  return {InstallErrorKind::NotABundle, concat("`", folder.string(), "` ", why),
          std::make_error_code(std::errc::operation_not_permitted)};
}

// Root's (the effective user's) and writable by nobody else, unless sticky.
std::expected<void, InstallError> check_folder(int fd, const std::filesystem::path& folder) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::unexpected(unsafe(folder, "cannot be read: " + std::string(std::strerror(errno))));
  }
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(unsafe(folder, "is not the administrator's"));
  }
  const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  if (others_write && (info.st_mode & S_ISVTX) == 0) {
    return std::unexpected(unsafe(folder, "may be changed by others than the administrator"));
  }
  return {};
}

}  // namespace

std::expected<CheckedWay, InstallError> open_checked_way(const std::filesystem::path& folder) {
  if (!folder.is_absolute() || folder == folder.root_path()) {
    return std::unexpected(unsafe(folder, "is not a program folder"));
  }
  std::filesystem::path walked = "/";
  posix::Fd current(::open("/", kFolderFlags));
  if (!current.valid()) {
    return std::unexpected(
        unsafe(walked, "cannot be opened: " + std::string(std::strerror(errno))));
  }
  if (auto checked = check_folder(current.get(), walked); !checked) {
    return std::unexpected(checked.error());
  }
  posix::Fd parent;
  for (const auto& part : folder.relative_path()) {
    if (part.empty()) continue;  // a trailing separator
    if (part == "." || part == "..") return std::unexpected(unsafe(folder, "is not a plain path"));
    walked /= part;
    posix::Fd next(::openat(current.get(), part.c_str(), kFolderFlags));
    if (!next.valid()) {
      const int error = errno;
      if (error == ELOOP || error == ENOTDIR) {
        return std::unexpected(unsafe(walked, "is a link or not a folder"));
      }
      return std::unexpected(
          unsafe(walked, "cannot be opened: " + std::string(std::strerror(error))));
    }
    if (auto checked = check_folder(next.get(), walked); !checked) {
      return std::unexpected(checked.error());
    }
    parent = std::move(current);
    current = std::move(next);
  }
  return CheckedWay{std::move(parent), std::move(current)};
}

}  // namespace velmora::updater
