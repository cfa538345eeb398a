// UTF-8 helpers for text that comes from outside (command lines, sockets, file names).
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The bytes as UTF-8 text: every ill-formed sequence becomes U+FFFD, one per maximal subpart
// (the substitution the Unicode Standard recommends and the web's decoders use).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at both ends. Bytes that
// are not UTF-8 are never white space and stop the trim.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace velmora
