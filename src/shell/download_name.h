// The name a download is saved under, and how it is numbered when that name is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The file name a proposed destination is saved under: its last component as UTF-8 (ill-formed
// bytes as U+FFFD), white space (Unicode White_Space) trimmed at both ends, then every leading
// full stop removed; "download" when nothing is left.
[[nodiscard]] std::string download_name(const std::filesystem::path& proposed);

// A name split at its last full stop. A name with no full stop after its first character has no
// extension; a name that ends in a full stop has an empty one.
struct NameParts {
  std::string stem;
  std::optional<std::string> extension;
};
[[nodiscard]] NameParts split_extension(std::string_view name);

// The longest file name most file systems take, in bytes.
inline constexpr std::size_t kMaxNameBytes = 255;

// "{stem} {number}.{extension}" ("{stem}.{extension}" without a number, no ".{extension}"
// without an extension), made to fit in max_bytes: the stem is shortened first, at a character
// boundary, keeping at least its first character; only then the end of the extension.
[[nodiscard]] std::string numbered_name(const NameParts& parts, std::optional<std::uint64_t> number,
                                        std::size_t max_bytes = kMaxNameBytes);

}  // namespace velmora
