// The destination the web view proposes for a download before the download hook sees it.
#pragma once

#include <filesystem>
#include <string_view>

namespace velmora::gtk {

// The page's suggested file name inside folder, made free: while the path exists, the name
// "{front} ({n}){rest}" is tried, front being the part in front of the first full stop, rest the
// part from it on and n counting from 1. Only the suggestion's last component is used, and a
// suggestion that names no file ("", ".", "..", "/") becomes "download", so a page cannot point
// outside the folder.
[[nodiscard]] std::filesystem::path propose_destination(const std::filesystem::path& folder,
                                                        std::string_view suggested);

}  // namespace velmora::gtk
