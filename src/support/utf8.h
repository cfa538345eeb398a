// UTF-8 helpers for text that comes from outside (command lines, sockets, file names).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

// The length of the well-formed UTF-8 sequence that starts at bytes[i] (1 for ASCII), or, as a
// negative number, the length of its maximal ill-formed subpart: overlong forms, surrogates and
// values past U+10FFFF are ill-formed. i must be less than bytes.size().
[[nodiscard]] inline int utf8_sequence_length(std::string_view bytes, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return 1;
  int need = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the first continuation byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // past U+10FFFF
  } else {
    return -1;
  }
  for (int k = 1; k <= need; ++k) {
    if (i + k >= bytes.size()) return -k;
    const std::uint8_t b = byte(i + k);
    if (b < lo || b > hi) return -k;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// One character read from UTF-8: its code point and how many bytes it took. An ill-formed
// sequence reads as U+FFFD over its maximal subpart, as in utf8_lossy.
struct Utf8Char {
  char32_t code_point;
  std::size_t length;
};

// The character that starts at bytes[i]; i must be less than bytes.size().
[[nodiscard]] inline Utf8Char decode_utf8(std::string_view bytes, std::size_t i) {
  const int length = utf8_sequence_length(bytes, i);
  if (length < 0) return {0xFFFD, static_cast<std::size_t>(-length)};
  constexpr char32_t kLeadBits[] = {0x7F, 0x1F, 0x0F, 0x07};
  char32_t cp = static_cast<unsigned char>(bytes[i]) & kLeadBits[length - 1];
  for (int k = 1; k < length; ++k) {
    cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
  }
  return {cp, static_cast<std::size_t>(length)};
}

// Character boundaries, found by the bytes alone: a boundary is any place before a byte that
// is not a continuation byte (10xxxxxx), or the end. Ill-formed text still gets boundaries that
// never split a well-formed character.
[[nodiscard]] constexpr bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The last boundary at or before i (text.size() when i is past the end).
[[nodiscard]] constexpr std::size_t utf8_boundary_at_or_before(std::string_view text,
                                                               std::size_t i) {
  if (i >= text.size()) return text.size();
  while (i > 0 && is_utf8_continuation(text[i])) --i;
  return i;
}

// The first boundary after i (text.size() when there is none); i must be less than text.size().
[[nodiscard]] constexpr std::size_t utf8_boundary_after(std::string_view text, std::size_t i) {
  ++i;
  while (i < text.size() && is_utf8_continuation(text[i])) ++i;
  return i;
}

// Whether bytes are well-formed UTF-8 throughout.
[[nodiscard]] bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a code point (at most U+10FFFF; surrogates are the caller's care).
void append_utf8(std::string& out, char32_t code_point);

// The bytes as UTF-8 text: every ill-formed sequence becomes U+FFFD, one per maximal subpart
// (the substitution the Unicode Standard recommends and the web's decoders use).
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// The text without the characters of the Unicode White_Space property at both ends. Bytes that
// are not UTF-8 are never white space and stop the trim.
[[nodiscard]] std::string_view trim_white_space(std::string_view text);

}  // namespace velmora
