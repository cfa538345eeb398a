#include "shell/download_name.h"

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
