// Text joined from pieces into one new string.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace velmora {

// The pieces one after another, in a string sized once. Used where a text starts with a
// literal: `"literal" + std::string&&` inserts at the front of the temporary, which GCC 12
// at -O3 reports as an overlapping copy (a false -Wrestrict warning).
inline std::string concat(const std::convertible_to<std::string_view> auto&... pieces) {
  std::string out;
  out.reserve((std::string_view(pieces).size() + ... + 0));
  (out.append(std::string_view(pieces)), ...);
  return out;
}

}  // namespace velmora
