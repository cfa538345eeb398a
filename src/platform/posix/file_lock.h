// An exclusive lock on a file, held as long as its descriptor is open: launches that start at
// the same moment take their single-instance decision one after another.
#pragma once

#include <expected>
#include <filesystem>

#include "platform/posix/fd.h"
#include "platform/posix/system_error.h"

namespace velmora::posix {

// Opens (made 0600 when missing, never through a link) and locks the file, waiting for another
// holder to let go.
[[nodiscard]] std::expected<Fd, SystemError> lock_file(const std::filesystem::path& path);

}  // namespace velmora::posix
