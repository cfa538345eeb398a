#include "platform/posix/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace velmora::posix {

std::optional<std::filesystem::path> account_home_folder() {
  const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return found->pw_dir;
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  return account_home_folder();
}

namespace {

// An XDG base folder: the variable when it holds an absolute path (a relative one is not a
// valid base folder and is passed over), else the fallback inside the home folder.
std::optional<std::filesystem::path> base_folder(const char* variable, const char* in_home) {
  if (const char* xdg = std::getenv(variable); xdg != nullptr && *xdg == '/') return xdg;
  if (auto home = home_folder()) return *home / in_home;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> config_folder() {
  return base_folder("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> data_folder() {
  return base_folder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> cache_folder() {
  return base_folder("XDG_CACHE_HOME", ".cache");
}

std::optional<std::string> runtime_folder_setting() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (value == nullptr) return std::nullopt;
  return value;
}

}  // namespace velmora::posix
