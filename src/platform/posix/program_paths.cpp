/*
 * Thin wrappers: the executable path from the Linux helper, the name limit from pathconf.
 */
#include "platform/posix/program_paths.h"

#include <unistd.h>

#include "platform/posix/linux_calls.h"

namespace velmora::posix {

std::optional<std::filesystem::path> executable_path() { return linux_only::running_executable(); }

std::optional<std::size_t> longest_file_name(const std::filesystem::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 for no fixed limit or an error; both give none.
  if (limit <= 0) return std::nullopt;
  return static_cast<std::size_t>(limit);
}

}  // namespace velmora::posix
