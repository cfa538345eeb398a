#include "shell/download_name.h"

#include <algorithm>

#include "support/concat.h"
#include "support/utf8.h"

namespace velmora {
namespace {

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

// The longest front of text that fits in max_bytes without cutting a UTF-8 sequence.
std::string_view utf8_front(std::string_view text, std::size_t max_bytes) {
  return text.substr(0, utf8_boundary_at_or_before(text, max_bytes));
}

std::size_t first_character_bytes(std::string_view text) {
  return text.empty() ? 0 : utf8_boundary_after(text, 0);
}

}  // namespace

std::string numbered_name(const NameParts& parts, std::optional<std::uint64_t> number,
                          std::size_t max_bytes) {
  const std::string suffix = number ? concat(" ", std::to_string(*number)) : std::string();
  std::string extension = parts.extension ? "." + *parts.extension : std::string();
  std::string_view stem = parts.stem;
  const std::size_t fixed = suffix.size() + extension.size();
  if (stem.size() + fixed > max_bytes) {
    const std::size_t room = fixed < max_bytes ? max_bytes - fixed : 0;
    stem = utf8_front(stem, std::max(room, first_character_bytes(stem)));
    if (stem.empty()) stem = parts.stem.substr(0, first_character_bytes(parts.stem));
  }
  if (stem.size() + fixed > max_bytes && !extension.empty()) {
    const std::size_t used = stem.size() + suffix.size();
    extension = std::string(utf8_front(extension, used < max_bytes ? max_bytes - used : 0));
  }
  return std::string(stem) + suffix + extension;
}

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
