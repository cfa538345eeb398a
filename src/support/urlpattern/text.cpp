/*
 * Converts between UTF-8 and code point strings and decides which code points may appear in group
 * names. Decoding relies on decode_utf8, advancing by each character's reported length. Identifier
 * properties beyond ASCII come from two PCRE2 Unicode property patterns compiled on first use.
 */
#include "support/urlpattern/text.h"

#include "support/ascii.h"

#include "support/urlpattern/regex.h"
#include "support/utf8.h"

namespace velmora::urlpattern {

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  // Reserving the byte count is enough, since it bounds the number of code points.
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Char c = decode_utf8(utf8, i);
    out.push_back(c.code_point);
    i += c.length;
  }
  return out;
}

std::string to_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (char32_t cp : code_points) {
    append_utf8(out, cp);
  }
  return out;
}

char32_t first_code_point(std::string_view utf8) {
  return utf8.empty() ? 0 : decode_utf8(utf8, 0).code_point;
}

char32_t last_code_point(std::string_view utf8) {
  if (utf8.empty()) {
    return 0;
  }
  // Only the final character is decoded: the scan backs up to the start of the sequence that holds
  // the last byte.
  const auto cps = to_code_points(utf8.substr(utf8_boundary_at_or_before(utf8, utf8.size() - 1)));
  return cps.back();
}

bool is_valid_name_code_point(char32_t cp, NamePosition position) {
  const bool first = position == NamePosition::First;
  if (cp < 0x80) {
    const auto c = static_cast<int>(cp);
    return is_ascii_alpha(c) || c == '$' || c == '_' || (!first && is_ascii_digit(c));
  }
  // ZWNJ and ZWJ may continue a name but never start one.
  if (!first && (cp == 0x200C || cp == 0x200D)) {
    return true;
  }
  // The identifier properties of other code points come from the regular expression
  // library's Unicode tables.
  static const auto id_start = Regex::compile("^\\p{ID_Start}$", IgnoreCase::No);
  static const auto id_continue = Regex::compile("^\\p{ID_Continue}$", IgnoreCase::No);
  const auto& regex = first ? id_start : id_continue;
  // If a pattern failed to compile, every other non-ASCII code point is refused.
  if (!regex) {
    return false;
  }
  std::string text;
  append_utf8(text, cp);
  return regex->search(text).has_value();
}

}  // namespace velmora::urlpattern
