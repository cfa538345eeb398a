// Code point helpers shared by the URL pattern tokenizer and parsers.
#pragma once

#include <string>
#include <string_view>

namespace velmora::urlpattern {

// UTF-8 to code points; an ill-formed sequence becomes U+FFFD, as in utf8_lossy.
[[nodiscard]] std::u32string to_code_points(std::string_view utf8);
[[nodiscard]] std::string to_utf8(std::u32string_view code_points);

// The first and last code point of a UTF-8 text; U+0000 for an empty text.
[[nodiscard]] char32_t first_code_point(std::string_view utf8);
[[nodiscard]] char32_t last_code_point(std::string_view utf8);

enum class NamePosition { First, Later };
// Whether a code point may appear in a group name (identifier start / part, "$", "_", ZWNJ, ZWJ).
[[nodiscard]] bool is_valid_name_code_point(char32_t code_point, NamePosition position);

}  // namespace velmora::urlpattern
