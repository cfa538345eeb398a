// Text templates: every occurrence of a placeholder replaced by its value.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Replaces every occurrence of `from` in text with `to`, left to right; a `to` that holds
// `from` is not replaced again. An empty `from` changes nothing.
inline void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace velmora
