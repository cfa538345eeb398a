// ASCII classes, hex digits and case helpers for protocol text (header names, schemes, hosts,
// patterns, file extensions): they never consult the locale, which GTK sets at start-up, so "I"
// lowers to "i" and a Latin-1 letter is no letter on every machine. The classes take an int, so
// that a parser's end-of-input value (a negative number) is in none of them.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

[[nodiscard]] constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

[[nodiscard]] constexpr char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c;
}

[[nodiscard]] constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }

[[nodiscard]] constexpr bool is_ascii_alpha(int c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

[[nodiscard]] constexpr bool is_ascii_alphanumeric(int c) {
  return is_ascii_digit(c) || is_ascii_alpha(c);
}

// The value of an ASCII hexadecimal digit, or -1.
[[nodiscard]] constexpr int hex_value(int c) {
  if (is_ascii_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

[[nodiscard]] constexpr bool is_ascii_hex_digit(int c) { return hex_value(c) >= 0; }

// Whether every byte of text is ASCII.
[[nodiscard]] constexpr bool is_ascii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

[[nodiscard]] inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Whether a and b are the same text once ASCII letters are lowered; other bytes must match.
[[nodiscard]] constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace velmora
