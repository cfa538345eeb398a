// The working folders of an installation: the base folder on the bundle's device, the backup
// and extraction folders with random names, and the rescue name of an old bundle.
#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/posix/fd.h"
#include "updater/install_error.h"

namespace velmora::updater {

inline constexpr std::string_view kBackupPrefix = "velmora-update-backup-";
inline constexpr std::string_view kExtractionPrefix = "velmora-update-new-";
// A file in a working folder that was kept on purpose (it holds the only copy of the old
// bundle): a sweep of leftovers passes over that folder.
inline constexpr std::string_view kKeptMarkName = "velmora-kept";
// Where the old bundle waits inside the backup folder during the two-move swap.
inline constexpr std::string_view kBackupName = "current_app";

// The process's temporary folder (TMPDIR, else /tmp) when it lies on `device`, else the install
// location's parent folder when it does, else the same-device error. The folder is given with
// every symbolic link resolved, so that unpacking can refuse any path that passes through one.
[[nodiscard]] std::expected<std::filesystem::path, InstallError> choose_base_folder(
    const std::filesystem::path& install_location, dev_t device);

// The process's temporary folder: TMPDIR, else /tmp.
[[nodiscard]] std::filesystem::path temp_directory();

// A new folder (mode 0700) named prefix + six random letters or digits, removed with its
// contents when this object ends unless kept. The folder itself stays locked (flock) while this
// object lives, which tells a sweep of leftovers that its installation is still running.
class TempFolder {
 public:
  [[nodiscard]] static std::expected<TempFolder, InstallError> create(
      const std::filesystem::path& base, std::string_view prefix);

  TempFolder(TempFolder&& other) noexcept;
  TempFolder& operator=(TempFolder&&) = delete;
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  // Leaves the folder in place when this object ends, marked so that no sweep removes it.
  void keep();

 private:
  TempFolder(std::filesystem::path path, posix::Fd lock)
      : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  posix::Fd lock_;
  bool keep_ = false;
};

// The install location's stem, " (previous version)" and its extension, if any.
[[nodiscard]] std::filesystem::path rescue_name(const std::filesystem::path& install_location);

// A file-system error naming the path: "<what> `<path>`: <system text>".
[[nodiscard]] InstallError file_system_error(std::string_view what,
                                             const std::filesystem::path& path,
                                             std::error_code code);

}  // namespace velmora::updater
