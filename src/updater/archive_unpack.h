// Unpacking an update archive (gzip-compressed tar, with the pax and GNU extensions) from memory
// into the extraction folder that becomes the new bundle.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "updater/install_error.h"

namespace velmora::updater {

// What one archive may make us write: past either bound the unpacking fails.
struct UnpackLimits {
  std::uint64_t max_bytes = std::uint64_t{4} << 30;  // 4 GiB of file contents
  std::uint64_t max_entries = 100'000;
};

// Unpacks every entry with its first path component dropped, so that the contents of the
// archive's top-level bundle folder land directly in `destination` (an existing folder whose
// path holds no symbolic link). Refuses, before writing it, any entry whose path is absolute or
// holds "..", whose hard-link target would lie outside `destination`, or that would be written
// through a symbolic link unpacked earlier, and any entry other than a file, folder, symbolic
// link or hard link (device nodes, FIFOs and sockets among them), and stops past `limits`.
// Set-user-ID, set-group-ID and group or other write bits never survive. On failure what was
// unpacked stays for the caller to remove.
[[nodiscard]] std::expected<void, InstallError> unpack_archive(
    std::span<const std::uint8_t> archive, const std::filesystem::path& destination,
    const UnpackLimits& limits = {});

// The path below the bundle folder: `entry_path` without its first component (a leading "."
// counts as one), with empty and inner "." components dropped; none when the path is absolute
// or holds a ".." component.
[[nodiscard]] std::optional<std::filesystem::path> path_below_bundle(std::string_view entry_path);

}  // namespace velmora::updater
