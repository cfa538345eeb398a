// Reads any bytes as a hand-over message; a message that is read must be written back by the
// sender's encoder into bytes that read to the same message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "launch/hand_over_message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto message = velmora::decode_hand_over(bytes);
  if (!message) return 0;
  const std::string encoded = velmora::encode_hand_over(message->cwd, message->args);
  const auto again = velmora::decode_hand_over(encoded);
  if (!again || *again != *message) std::abort();
  return 0;
}
