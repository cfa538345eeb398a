// A page bridge key: 16 random bytes, made afresh for every document committed in a web view's
// top frame and handed to that document's bridge alone; a call that presents another key is
// dropped. The key is never printed or logged.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace velmora {

struct BridgeKeyError {
  std::string message;
};

class BridgeKey {
 public:
  static constexpr std::size_t kBytes = 16;

  // 16 bytes from the system's random source (libsodium).
  [[nodiscard]] static std::expected<BridgeKey, BridgeKeyError> generate();

  // The text form given to the bridge scripts: 32 lower-case hexadecimal digits.
  [[nodiscard]] const std::string& text() const { return text_; }

  // Whether a call's key is this key; compared in constant time.
  [[nodiscard]] bool matches(std::string_view presented) const;

 private:
  std::string text_;
};

}  // namespace velmora
