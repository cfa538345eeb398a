#include "support/urlpattern/text.h"

#include "support/ascii.h"

#include "support/urlpattern/regex.h"
#include "support/utf8.h"

namespace velmora::urlpattern {

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const int length = utf8_sequence_length(utf8, i);
    if (length < 0) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    const auto byte = [&](int k) {
      return static_cast<char32_t>(static_cast<unsigned char>(utf8[i + k]));
    };
    constexpr char32_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
    char32_t cp = byte(0) & kLeadBits[length - 1];
    for (int k = 1; k < length; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
    out.push_back(cp);
    i += static_cast<std::size_t>(length);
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
  if (utf8.empty()) {
    return 0;
  }
  std::size_t end = 1;
  while (end < utf8.size() && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
    ++end;
  }
  const auto cps = to_code_points(utf8.substr(0, end));
  return cps.empty() ? 0 : cps.front();
}

char32_t last_code_point(std::string_view utf8) {
  if (utf8.empty()) {
    return 0;
  }
  std::size_t start = utf8.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(utf8[start]) & 0xC0) == 0x80) {
    --start;
  }
  const auto cps = to_code_points(utf8.substr(start));
  return cps.empty() ? 0 : cps.back();
}

bool is_valid_name_code_point(char32_t cp, NamePosition position) {
  const bool first = position == NamePosition::First;
  if (cp < 0x80) {
    const auto c = static_cast<int>(cp);
    return is_ascii_alpha(c) || c == '$' || c == '_' || (!first && is_ascii_digit(c));
  }
  if (!first && (cp == 0x200C || cp == 0x200D)) {
    return true;
  }
  // The identifier properties of other code points come from the regular expression
  // library's Unicode tables.
  static const auto id_start = Regex::compile("^\\p{ID_Start}$", IgnoreCase::No);
  static const auto id_continue = Regex::compile("^\\p{ID_Continue}$", IgnoreCase::No);
  const auto& regex = first ? id_start : id_continue;
  if (!regex) {
    return false;
  }
  std::string text;
  append_utf8(text, cp);
  return regex->search(text).has_value();
}

}  // namespace velmora::urlpattern
