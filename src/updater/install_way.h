// The way to the program's folder, checked before the privileged installer acts: every folder
// from `/` down to it must be root's and writable by nobody else, and no link may lie on it.
// Above the folder that holds the program's folder, a sticky folder may be writable by others
// (as /tmp is), who cannot then move root's entries; the program's folder and its parent may
// not, sticky or not, since the installer replaces the one and works in the other. The
// descriptors of the checked folders are kept, so that later work is relative to them.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/posix/fd.h"
#include "updater/install_error.h"

namespace velmora::updater {

struct CheckedWay {
  posix::Fd parent;  // the folder that holds the program's folder
  posix::Fd folder;  // the program's folder itself
};

// Walks `folder` (absolute, without links) from `/`, each step opened without following a
// link. The error names the first folder that fails the check.
[[nodiscard]] std::expected<CheckedWay, InstallError> open_checked_way(
    const std::filesystem::path& folder);

// The installer's own file (`program`, a link such as /proc/self/exe followed) must be root's
// and writable by nobody else. The error names the file.
[[nodiscard]] std::expected<void, InstallError> check_own_program(
    const std::filesystem::path& program);

}  // namespace velmora::updater
