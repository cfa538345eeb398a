// The URL Standard's percent-encode sets and the percent-encoding and -decoding of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/percent_decode.h"

namespace velmora::url_detail {

enum class EncodeSet : std::uint8_t {
  C0Control,
  Fragment,
  Query,
  SpecialQuery,
  Path,
  Userinfo,
};

namespace detail {

// One bit per set for every byte; bytes of 0x80 and above are in every set, so that the
// UTF-8 bytes of non-ASCII code points are always encoded.
consteval std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&](EncodeSet set, std::string_view chars) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= 1u << static_cast<int>(set);
  };
  for (int c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7e) table[c] = 0xff;
  }
  add(EncodeSet::Fragment, " \"<>`");
  add(EncodeSet::Query, " \"#<>");
  add(EncodeSet::SpecialQuery, " \"#<>'");
  add(EncodeSet::Path, " \"#<>?^`{}");
  add(EncodeSet::Userinfo, " \"#<>?^`{}/:;=@[\\]|");
  return table;
}

inline constexpr std::array<std::uint8_t, 256> kEncodeTable = make_encode_table();

}  // namespace detail

[[nodiscard]] inline bool in_encode_set(unsigned char c, EncodeSet set) {
  return (detail::kEncodeTable[c] >> static_cast<int>(set)) & 1u;
}

// Appends byte c to out, percent-encoded when it is in set.
inline void append_encoded(std::string& out, unsigned char c, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (in_encode_set(c, set)) {
    const char encoded[3] = {'%', kHex[c >> 4], kHex[c & 0xf]};
    out.append(encoded, 3);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

inline void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  // Runs of bytes that stay as they are are copied at once.
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (!in_encode_set(c, set)) continue;
    out.append(bytes.substr(start, i - start));
    append_encoded(out, c, set);
    start = i + 1;
  }
  out.append(bytes.substr(start));
}

using velmora::hex_value;
using velmora::percent_decode;

}  // namespace velmora::url_detail
