// The hand-over message a second launch writes to the running copy: the working directory,
// the two bytes 00 00, then every argument (program path first) joined by single 00 bytes.
// No header, no length and no terminator: the message ends where the sender closes.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// The bytes of a message; cwd and every argument are converted to UTF-8 with U+FFFD in place
// of ill-formed sequences.
// The folder this launch was started in, as the hand-over message carries it; empty when the
// system cannot say.
[[nodiscard]] std::string current_directory();

[[nodiscard]] std::string encode_hand_over(std::string_view cwd,
                                           std::span<const std::string> arguments);

// A message as the running copy receives it.
struct HandOver {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  friend bool operator==(const HandOver&, const HandOver&) = default;
};

// Splits a message at the first 00 00 (none: cwd and the arguments' text are both empty),
// then the rest at every 00 byte, empty pieces kept. Nothing when the bytes are not valid
// UTF-8: such a message is dropped as a whole.
[[nodiscard]] std::optional<HandOver> decode_hand_over(std::string_view bytes);

}  // namespace velmora
