// One JSON reader for the documents that come from outside: it keeps every member of an object
// in document order, duplicates included, so that a reader on top can refuse a key given twice
// (a map-based JSON value would silently keep only one of them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

struct JsonValue {
  enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;            // a negative integer
  std::uint64_t unsigned_integer = 0;  // a non-negative integer
  double floating = 0;                 // a number with a fraction or an exponent
  std::string string;
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;
};

// Arrays and objects nest at most this deep; deeper text is refused, which keeps every walk and
// the destruction of a value shallow whatever the input.
inline constexpr std::size_t kJsonMaxDepth = 64;

struct JsonError {
  std::string message;
};

// Reads one JSON text (RFC 8259; strings must be valid UTF-8; only white space may follow the
// value). Never throws.
[[nodiscard]] std::expected<JsonValue, JsonError> read_json(std::string_view text);

}  // namespace velmora
