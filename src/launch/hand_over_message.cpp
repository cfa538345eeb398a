/*
 * Encodes and decodes the hand-over message between launches, and reports the working directory
 * the message carries.
 */
#include "launch/hand_over_message.h"

#include <filesystem>
#include <system_error>

#include "support/utf8.h"

namespace velmora {

std::string encode_hand_over(std::string_view cwd, std::span<const std::string> arguments) {
  std::string message = utf8_lossy(cwd);
  // Example: cwd "/home" with the arguments "app" and "-x" gives "/home\0\0app\0-x".
  message.append(2, '\0');
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) message.push_back('\0');
    message += utf8_lossy(arguments[i]);
  }
  return message;
}

std::optional<HandOver> decode_hand_over(std::string_view bytes) {
  // Valid UTF-8 is exactly the text that the lossy conversion leaves unchanged.
  if (utf8_lossy(bytes) != bytes) return std::nullopt;
  HandOver result;
  std::string_view rest;
  // Without 00 00, rest stays empty, and the loop below yields one empty argument, so args is [""]
  // and cwd is empty.
  if (const auto split = bytes.find(std::string_view("\0\0", 2)); split != std::string_view::npos) {
    result.cwd = std::string(bytes.substr(0, split));
    rest = bytes.substr(split + 2);
  }
  while (true) {
    const auto end = rest.find('\0');
    // With npos as the length, substr takes all of rest, which reads the last argument that has no
    // terminator.
    result.args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return result;
}

std::string current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  return error ? std::string() : path.string();
}

}  // namespace velmora
