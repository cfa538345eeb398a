// What the user side hands the privileged installer on its standard input: the signature text
// and the archive, each as an 8-byte big-endian length followed by that many bytes. The
// installer opens no path its caller names; it reads these two blocks within their caps and
// within one time limit for the whole input.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace velmora::updater {

inline constexpr std::size_t kMaxSignatureBytes = 64 * 1024;
// Ample for 256 MiB through a local pipe; a caller that stalls does not hold the installer.
inline constexpr std::chrono::milliseconds kInputTimeLimit = std::chrono::seconds(120);

struct InstallInput {
  std::string signature;  // Base64 text of the minisign signature file
  std::vector<std::uint8_t> archive;
};

// Why the input was refused. The texts never quote the bytes that were sent.
enum class InputFailure { Unreadable, Truncated, SignatureTooLarge, ArchiveTooLarge, TooSlow };

[[nodiscard]] std::string_view input_failure_text(InputFailure failure);

// Reads the two blocks from `fd` (a pipe, a socket or a file) up to its end, which must come
// within `time_limit`: no read waits, whatever the caller does to the descriptor, so the limit
// holds. A length past its cap is refused before any of its bytes are read, and anything after
// the archive is refused too. A block's buffer grows as its bytes arrive, never to a length
// merely announced.
[[nodiscard]] std::expected<InstallInput, InputFailure> read_install_input(
    int fd, std::size_t max_archive_bytes, std::chrono::milliseconds time_limit = kInputTimeLimit);

// Writes the two blocks to `fd`; the error is the system's (EPIPE when the reader has gone).
[[nodiscard]] std::error_code write_install_input(int fd, std::string_view signature,
                                                  std::span<const std::uint8_t> archive);

}  // namespace velmora::updater
