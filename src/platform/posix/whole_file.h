// Whole-file reads with a size limit, and replacement of a file in one step.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::posix {

struct ReadFileError {
  // Missing: no file, or one that cannot be opened or read. Refused: something is there that is
  // not a regular file, or is larger than the limit.
  enum class Kind { Missing, Refused } kind;
  std::string message;
};

// The file's whole text, read through an 8 KiB buffer. Only a regular file of at most `limit`
// bytes is read (a file that grows while it is read included); the file is opened so that a
// FIFO or a device cannot block.
[[nodiscard]] std::expected<std::string, ReadFileError> read_whole_file(
    const std::filesystem::path& file, std::size_t limit);

struct WriteFileError {
  std::string message;
};

// Creates the folder with its missing parents (0777 before the file-creation mask) and replaces
// the file with text: written whole to a new file beside it (0666 before the mask, or the old
// file's permission bits), flushed to disk, then renamed into place, so a failure leaves the old
// file as it was. Temporary files that an earlier write left behind (its process has ended) are
// removed first.
[[nodiscard]] std::expected<void, WriteFileError> replace_file(const std::filesystem::path& file,
                                                               std::string_view text);

}  // namespace velmora::posix
