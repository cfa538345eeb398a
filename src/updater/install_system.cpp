#include "updater/install_system.h"

#include <fcntl.h>
#include <stdio.h>

#include <array>
#include <cerrno>
#include <utility>

#include "updater/install_process.h"

namespace velmora::updater {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

}  // namespace

RealInstallSystem::RealInstallSystem(std::filesystem::path pkexec) : pkexec_(std::move(pkexec)) {}

std::error_code RealInstallSystem::exchange(const std::filesystem::path& a,
                                            const std::filesystem::path& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return last_error();
  }
  return {};
}

std::error_code RealInstallSystem::rename(const std::filesystem::path& from,
                                          const std::filesystem::path& to, Replace replace) {
  const unsigned flags = replace == Replace::Never ? RENAME_NOREPLACE : 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return {};
  // File systems without RENAME_NOREPLACE: the caller has checked that nothing is there.
  if (errno == EINVAL && flags != 0 && ::rename(from.c_str(), to.c_str()) == 0) return {};
  return last_error();
}

bool RealInstallSystem::run_privileged(const std::string& shell_command) {
  const std::array<std::string, 4> argv = {pkexec_.string(), "/bin/sh", "-c", shell_command};
  const auto status = run_and_wait(argv);
  return status && *status == 0;
}

}  // namespace velmora::updater
