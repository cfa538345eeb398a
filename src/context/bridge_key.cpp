/*
 * Makes a bridge key from libsodium's random bytes as lower-case hex text and compares presented
 * keys against it.
 */
#include "context/bridge_key.h"

#include <sodium.h>

namespace velmora {

std::expected<BridgeKey, BridgeKeyError> BridgeKey::generate() {
  if (sodium_init() < 0) {
    return std::unexpected(BridgeKeyError{"the random source could not be initialized"});
  }
  std::array<unsigned char, kBytes> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  BridgeKey key;
  // sodium_bin2hex writes a terminating zero, so it needs one byte past the 32 digits; the resize
  // after it drops that byte.
  key.text_.resize(kBytes * 2 + 1);
  sodium_bin2hex(key.text_.data(), key.text_.size(), bytes.data(), bytes.size());
  key.text_.resize(kBytes * 2);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

bool BridgeKey::matches(std::string_view presented) const {
  // The length is no secret; the digits are compared without an early exit.
  return presented.size() == text_.size() &&
         sodium_memcmp(presented.data(), text_.data(), text_.size()) == 0;
}

}  // namespace velmora
