// The errors of the update installation. Their texts are the updater service's own; the install
// task replaces every one of them by its own failure dialog.
#pragma once

#include <string>
#include <system_error>

#include "platform/posix/system_error.h"

namespace velmora::updater {

enum class InstallErrorKind {
  FileSystem,        // a file-system call failed; `code` holds the system's error
  NotSameDevice,     // no base folder on the install location's device
  Archive,           // the archive is broken, or one of its entries was refused
  PermissionDenied,  // the privileged step failed or was refused
  NotRestored,       // the old bundle is neither in place nor restorable: it was left elsewhere
  NotABundle,        // the install location is not the program's own folder: nothing is touched
  Signature,         // the privileged installer's own signature check failed
};

struct InstallError {
  InstallErrorKind kind;
  std::string message;
  std::error_code code{};  // the system's error, where there is one
};

// The system services' error as the installation's error code.
[[nodiscard]] inline std::error_code error_code_of(const posix::SystemError& error) {
  return {error.code, std::generic_category()};
}

// The thread's last system error, through the system services' seam.
[[nodiscard]] inline std::error_code last_system_error() {
  return error_code_of(posix::last_error());
}

}  // namespace velmora::updater
