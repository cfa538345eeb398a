// The URL Standard's percent-encode sets and the percent-encoding and -decoding of bytes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/percent_decode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace detail {

// The index of the first byte from `from` on for which Byte holds (s.size() when there is none),
// one byte at a time.
template <typename Byte>
[[nodiscard]] std::size_t find_each(std::string_view s, std::size_t from, Byte byte) {
  for (; from < s.size(); ++from) {
    if (byte(static_cast<unsigned char>(s[from]))) return from;
  }
  return s.size();
}

#if defined(__SSE2__)
// The index of the first byte from `from` on for which Block marks a lane (s.size() when there
// is none), sixteen bytes at a time. A tail shorter than sixteen bytes is read as the last
// sixteen bytes of s, with the lanes before `from` masked off, so no byte is looked at one by
// one unless s itself is shorter than sixteen bytes.
template <typename Block, typename Byte>
[[nodiscard]] std::size_t find_in_blocks(std::string_view s, std::size_t from, Block block,
                                         Byte byte) {
  const auto load = [&](std::size_t at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + at));
  };
  for (; from + 16 <= s.size(); from += 16) {
    if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(block(load(from))))) {
      return from + static_cast<std::size_t>(std::countr_zero(mask));
    }
  }
  if (from < s.size() && s.size() >= 16) {
    const std::size_t last = s.size() - 16;  // from - last is 1 to 15 here
    const auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(block(load(last)))) & (0xffffu << (from - last));
    return mask != 0 ? last + static_cast<std::size_t>(std::countr_zero(mask)) : s.size();
  }
  return find_each(s, from, byte);
}
#endif

// Whether c is a C0 control, space, DEL, non-ASCII or one of Extra. Every encode set holds the
// first four kinds, so with a set's own printable bytes as Extra this holds for every byte of
// that set.
template <char... Extra>
[[nodiscard]] constexpr bool is_special_byte(unsigned char c) {
  return c < 0x21 || c >= 0x7f || ((c == static_cast<unsigned char>(Extra)) || ...);
}

#if defined(__SSE2__)
// is_special_byte for sixteen bytes at once: a lane of all ones for each byte for which it holds.
template <char... Extra>
[[nodiscard, gnu::always_inline]] inline __m128i special_byte_lanes(__m128i v) {
  // A signed compare: bytes of 0x80 and above are negative, so they count as below 0x21.
  __m128i hit =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(0x21)), _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7f)));
  ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Extra)))), ...);
  return hit;
}
#endif

// The index of the first byte from `from` on for which is_special_byte holds (s.size() when
// there is none): a scan with a set's printable bytes as Extra stops at every byte of that set,
// and the bytes it passes over need no look.
template <char... Extra>
[[nodiscard]] std::size_t find_special_byte(std::string_view s, std::size_t from) {
  const auto byte = [](unsigned char c) { return is_special_byte<Extra...>(c); };
#if defined(__SSE2__)
  // A lambda, not the function's address: a call through a pointer cannot be inlined, which
  // the always-inline attribute makes an error at -O1 and below.
  const auto block = [](__m128i v) { return special_byte_lanes<Extra...>(v); };
  return find_in_blocks(s, from, block, byte);
#else
  return find_each(s, from, byte);
#endif
}

// The index of the first byte from `from` on that is one of Bytes (s.size() when there is none).
template <char... Bytes>
[[nodiscard]] std::size_t find_byte(std::string_view s, std::size_t from) {
  const auto byte = [](unsigned char c) {
    return ((c == static_cast<unsigned char>(Bytes)) || ...);
  };
#if defined(__SSE2__)
  const auto block = [](__m128i v) {
    __m128i hit = _mm_setzero_si128();
    ((hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8(Bytes)))), ...);
    return hit;
  };
  return find_in_blocks(s, from, block, byte);
#else
  return find_each(s, from, byte);
#endif
}

// Appends bytes to out, percent-encoding those in set; Extra are the set's printable bytes.
template <char... Extra>
void append_encoded_scanning(std::string& out, std::string_view bytes, EncodeSet set) {
  std::size_t start = 0;
  for (std::size_t i = find_special_byte<Extra...>(bytes, 0); i < bytes.size();
       i = find_special_byte<Extra...>(bytes, i + 1)) {
    out.append(bytes.substr(start, i - start));
    append_encoded(out, static_cast<unsigned char>(bytes[i]), set);
    start = i + 1;
  }
  out.append(bytes.substr(start));
}

}  // namespace detail

// The bytes of each set between "!" and "~" are listed once more here for the scans; the table
// above stays the definition, and append_encoded checks every byte it stops at against it.
inline void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
  switch (set) {
    case EncodeSet::C0Control:
      return detail::append_encoded_scanning<>(out, bytes, set);
    case EncodeSet::Fragment:
      return detail::append_encoded_scanning<'"', '<', '>', '`'>(out, bytes, set);
    case EncodeSet::Query:
      return detail::append_encoded_scanning<'"', '#', '<', '>'>(out, bytes, set);
    case EncodeSet::SpecialQuery:
      return detail::append_encoded_scanning<'"', '#', '<', '>', '\''>(out, bytes, set);
    case EncodeSet::Path:
      return detail::append_encoded_scanning<'"', '#', '<', '>', '?', '^', '`', '{', '}'>(
          out, bytes, set);
    case EncodeSet::Userinfo:
      return detail::append_encoded_scanning<'"', '#', '<', '>', '?', '^', '`', '{', '}', '/', ':',
                                             ';', '=', '@', '[', '\\', ']', '|'>(out, bytes, set);
  }
}

using velmora::percent_decode;

}  // namespace velmora::url_detail
