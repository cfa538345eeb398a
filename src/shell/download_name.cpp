#include "shell/download_name.h"

#include <cstdint>
#include <utility>

#include "support/utf8.h"

namespace velmora {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The code point of well-formed UTF-8 that starts at text[at], and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  if (lead < 0xe0) return {char32_t(lead & 0x1f) << 6 | (byte(1) & 0x3f), 2};
  if (lead < 0xf0) {
    return {char32_t(lead & 0x0f) << 12 | char32_t(byte(1) & 0x3f) << 6 | (byte(2) & 0x3f), 3};
  }
  return {char32_t(lead & 0x07) << 18 | char32_t(byte(1) & 0x3f) << 12 |
              char32_t(byte(2) & 0x3f) << 6 | (byte(3) & 0x3f),
          4};
}

bool is_continuation(char c) { return (static_cast<std::uint8_t>(c) & 0xc0) == 0x80; }

// Trims white space at both ends of well-formed UTF-8.
std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = decode_at(text, 0);
    if (!is_white_space(c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && is_continuation(text[start])) --start;
    if (!is_white_space(decode_at(text, start).first)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// The last normal component: trailing separators and "." components do not count, and a path
// that ends in "..", a root or nothing has none.
std::optional<std::string> last_component(const std::filesystem::path& path) {
  std::optional<std::filesystem::path> last;
  for (const auto& part : path) {
    if (part.empty() || part == ".") continue;
    last = part;
  }
  if (!last || *last == ".." || last->has_root_directory() || last->has_root_name()) {
    return std::nullopt;
  }
  return last->native();
}

}  // namespace

std::string download_name(const std::filesystem::path& proposed) {
  const std::string raw = last_component(proposed).value_or("");
  const std::string text = utf8_lossy(raw);
  std::string_view name = trim_white_space(text);
  // After the trim: white space that comes to the front once the full stops are gone stays.
  while (name.starts_with('.')) name.remove_prefix(1);
  return name.empty() ? std::string("download") : std::string(name);
}

NameParts split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), std::nullopt};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

}  // namespace velmora
