/*
 * Checks the way from `/` to the program's folder for the privileged installer. open_checked_way
 * opens each component with openat relative to the previous descriptor, without following links,
 * and checks owner and mode on the open descriptor itself, so what was checked is what is held; it
 * keeps the last two descriptors. check_own_program applies the same rule, with no sticky
 * exception, to the installer's own file.
 */
#include "updater/install_way.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/concat.h"

namespace velmora::updater {
namespace {

// O_NOFOLLOW makes a link fail with ELOOP and O_DIRECTORY a non-folder with ENOTDIR; both are
// reported as "is a link or not a folder".
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

InstallError unsafe(const std::filesystem::path& folder, std::string_view why) {
  return {InstallErrorKind::NotABundle, concat("`", folder.string(), "` ", why),
          std::make_error_code(std::errc::operation_not_permitted)};
}

enum class Sticky { Allowed, Refused };

// Root's (the effective user's) and writable by nobody else, unless sticky where `sticky` allows.
std::expected<void, InstallError> check_owner_and_mode(int fd, const std::filesystem::path& path,
                                                       Sticky sticky) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return std::unexpected(unsafe(path, "cannot be read: " + std::string(std::strerror(errno))));
  }
  // The effective user is compared, so the check demands the owner the process runs as.
  if (info.st_uid != ::geteuid()) {
    return std::unexpected(unsafe(path, "is not the administrator's"));
  }
  const bool others_write = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // E.g. mode 1777 passes where sticky is allowed; 0777 and 0775 are refused.
  const bool excused = sticky == Sticky::Allowed && (info.st_mode & S_ISVTX) != 0;
  if (others_write && !excused) {
    return std::unexpected(unsafe(path, "may be changed by others than the administrator"));
  }
  return {};
}

}  // namespace

std::expected<CheckedWay, InstallError> open_checked_way(const std::filesystem::path& folder) {
  // Refusing "/" itself also ensures the folder has a parent to hold it.
  if (!folder.is_absolute() || folder == folder.root_path()) {
    return std::unexpected(unsafe(folder, "is not a program folder"));
  }
  std::vector<std::filesystem::path> parts;
  for (const auto& part : folder.relative_path()) {
    // Iterating "/opt/app/" gives "opt", "app" and a last empty element.
    if (part.empty()) continue;  // a trailing separator
    if (part == "." || part == "..") return std::unexpected(unsafe(folder, "is not a plain path"));
    parts.push_back(part);
  }
  // The folder `depth` steps below `/`: the last two are the parent and the program's folder.
  const auto sticky_at = [&](std::size_t depth) {
    // For "/opt/app", parts has 2: depth 0 ("/") gives 2 > 2 false, Allowed; depth 1 ("opt") and
    // depth 2 ("app") give Refused. For "/app", "/" itself is the parent and is refused.
    return depth + 2 > parts.size() ? Sticky::Refused : Sticky::Allowed;
  };
  std::filesystem::path walked = "/";
  posix::Fd current(::open("/", kFolderFlags));
  if (!current.valid()) {
    return std::unexpected(
        unsafe(walked, "cannot be opened: " + std::string(std::strerror(errno))));
  }
  if (auto checked = check_owner_and_mode(current.get(), walked, sticky_at(0)); !checked) {
    return std::unexpected(checked.error());
  }
  posix::Fd parent;
  for (std::size_t depth = 1; depth <= parts.size(); ++depth) {
    const auto& part = parts[depth - 1];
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
    if (auto checked = check_owner_and_mode(next.get(), walked, sticky_at(depth)); !checked) {
      return std::unexpected(checked.error());
    }
    // After the loop, parent is one level above current; for a one-part path it is "/".
    parent = std::move(current);
    current = std::move(next);
  }
  return CheckedWay{std::move(parent), std::move(current)};
}

std::expected<void, InstallError> check_own_program(const std::filesystem::path& program) {
  std::error_code ignored;
  auto named = std::filesystem::canonical(program, ignored);
  // canonical fails e.g. on a missing file; the given path then names it in the message.
  if (named.empty()) named = program;
  // O_PATH is enough for fstat and follows links, so /proc/self/exe reaches the real file.
  const posix::Fd fd(::open(program.c_str(), O_PATH | O_CLOEXEC));
  if (!fd.valid()) {
    return std::unexpected(unsafe(named, "cannot be opened: " + std::string(std::strerror(errno))));
  }
  return check_owner_and_mode(fd.get(), named, Sticky::Refused);
}

}  // namespace velmora::updater
