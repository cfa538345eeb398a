// Percent-decoding as the URL Standard defines it, for every module that reads URL parts.
#pragma once

#include <string>
#include <string_view>

#include "support/ascii.h"

namespace velmora {

// Every "%" followed by two hexadecimal digits becomes that byte; any other "%" stays.
[[nodiscard]] inline std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] == '%' && i + 2 < input.size()) {
      const int hi = hex_value(input[i + 1]);
      const int lo = hex_value(input[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(input[i]);
  }
  return out;
}

}  // namespace velmora
