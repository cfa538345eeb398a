// The way to the program's folder, checked before the privileged installer acts: every folder
// from `/` down to it must be root's and writable by nobody else (a sticky folder may be
// writable by others, who cannot then move root's entries), and no link may lie on it. The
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

}  // namespace velmora::updater
