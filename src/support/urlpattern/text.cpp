#include "support/urlpattern/text.h"

#include "support/urlpattern/regex.h"
#include "support/utf8.h"

namespace velmora::urlpattern {

std::u32string to_code_points(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (b < 0x80) {
      cp = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    bool ok = i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) {
        ok = false;
      } else {
        cp = (cp << 6) | (c & 0x3F);
      }
    }
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += 1 + extra;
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
    const bool letter = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
    const bool digit = cp >= '0' && cp <= '9';
    return letter || cp == '$' || cp == '_' || (!first && digit);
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
