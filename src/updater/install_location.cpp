/*
 * Decides whether a folder may be replaced by an update. check_install_location resolves links
 * first, then refuses the root folder, a folder named "bin", either home folder and any folder
 * without the bundle mark. Every refusal is a NotABundle error with operation_not_permitted, while
 * an unreadable location is a file-system error instead.
 */
#include "updater/install_location.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "platform/posix/user_folders.h"
#include "updater/install_folders.h"  // file_system_error

namespace velmora::updater {
namespace {

// `why` follows the quoted path, e.g. "the install location `/` is the root folder".
InstallError refused(const std::filesystem::path& location, std::string_view why) {
  return {InstallErrorKind::NotABundle,
          "the install location `" + location.string() + "` " + std::string(why),
          std::make_error_code(std::errc::operation_not_permitted)};
}

// equivalent compares the files themselves, so two spellings of one home folder match; any error,
// such as a missing home folder, counts as different.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// The home folders an install location must never be: HOME's and the user record's.
std::vector<std::filesystem::path> home_folders() {
  std::vector<std::filesystem::path> homes;
  // Both are checked since HOME may differ from the account's recorded home; an absent one is
  // skipped.
  if (auto home = posix::home_folder()) homes.push_back(*home);
  if (auto account = posix::account_home_folder()) homes.push_back(*account);
  return homes;
}

}  // namespace

bool has_bundle_mark(const std::filesystem::path& folder) {
  const auto mark = folder / kBundleMarkName;
  struct stat info {};
  // lstat refuses a symbolic link named like the mark instead of following it.
  if (::lstat(mark.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::ifstream in(mark);
  std::string first_line;
  // getline drops the newline, so a first line ending in "\r\n" keeps its '\r' and does not match.
  std::getline(in, first_line);
  return first_line == config::kProductName;
}

std::expected<void, InstallError> check_install_location(const std::filesystem::path& location) {
  if (location.empty()) return std::unexpected(refused(location, "is empty"));
  std::error_code error;
  // canonical fails on a missing path, so it is reported as unreadable rather than refused.
  const auto resolved = std::filesystem::canonical(location, error);
  if (error) {
    return std::unexpected(file_system_error("cannot read the install location", location, error));
  }
  if (resolved == resolved.root_path()) {
    return std::unexpected(refused(resolved, "is the root folder"));
  }
  if (resolved.filename() == "bin") {
    return std::unexpected(refused(resolved, "is a `bin` folder shared with other programs"));
  }
  for (const auto& home : home_folders()) {
    if (same_folder(resolved, home)) return std::unexpected(refused(resolved, "is a home folder"));
  }
  if (!has_bundle_mark(resolved)) {
    return std::unexpected(refused(resolved, "holds no bundle mark `" +
                                                 std::string(kBundleMarkName) +
                                                 "`: it is not velmora's own folder"));
  }
  return {};
}

}  // namespace velmora::updater
