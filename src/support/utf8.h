// UTF-8 helpers for text that comes from outside (command lines, sockets, file names).
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The bytes as UTF-8 text: every ill-formed sequence becomes U+FFFD, one per maximal subpart
// (the substitution the Unicode Standard recommends and the web's decoders use).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

}  // namespace velmora
