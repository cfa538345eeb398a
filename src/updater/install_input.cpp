#include "updater/install_input.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>

#include "platform/posix/fd_io.h"
#include "updater/install_error.h"

namespace velmora::updater {
namespace {

constexpr std::size_t kLengthBytes = 8;
// The first room a block's buffer gets; it doubles from there as bytes arrive.
constexpr std::size_t kFirstRoom = 64 * 1024;

std::array<std::byte, kLengthBytes> encode_length(std::uint64_t length) {
  std::array<std::byte, kLengthBytes> bytes{};
  for (std::size_t i = 0; i < kLengthBytes; ++i) {
    bytes[i] = static_cast<std::byte>((length >> (8 * (kLengthBytes - 1 - i))) & 0xff);
  }
  return bytes;
}

// Reads that end at a deadline: poll() waits for bytes with the time left, so a caller that
// stalls cannot hold the installer, and no signal is needed that could land in a swap.
class DeadlineReader {
 public:
  DeadlineReader(int fd, std::chrono::milliseconds limit)
      : fd_(fd), deadline_(std::chrono::steady_clock::now() + limit) {}

  // At least one byte, or none at the end of the input.
  std::expected<std::size_t, InputFailure> read_some(std::span<std::byte> into) const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(InputFailure::TooSlow);
      pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
      const int waited =
          ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
      if (waited < 0 && errno != EINTR) return std::unexpected(InputFailure::Unreadable);
      if (waited <= 0) continue;  // interrupted or timed out: the deadline decides
      const ssize_t n = ::read(fd_, into.data(), into.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
        return std::unexpected(InputFailure::Unreadable);
      }
    }
  }

  // Fills `into` unless the input ends first; gives how many bytes came.
  std::expected<std::size_t, InputFailure> read_full(std::span<std::byte> into) const {
    std::size_t done = 0;
    while (done < into.size()) {
      const auto got = read_some(into.subspan(done));
      if (!got) return got;
      if (*got == 0) break;
      done += *got;
    }
    return done;
  }

 private:
  int fd_;
  std::chrono::steady_clock::time_point deadline_;
};

// One block: its length (refused past `cap` before any of its bytes are read), then its bytes.
// The buffer grows with what has arrived, so a length announced but never sent costs nothing.
std::expected<void, InputFailure> read_block(const DeadlineReader& in, std::size_t cap,
                                             InputFailure too_large, auto& into) {
  std::array<std::byte, kLengthBytes> header{};
  const auto got = in.read_full(header);
  if (!got) return std::unexpected(got.error());
  if (*got != header.size()) return std::unexpected(InputFailure::Truncated);
  std::uint64_t length = 0;
  for (const std::byte b : header) length = (length << 8) | std::to_integer<std::uint64_t>(b);
  if (length > cap) return std::unexpected(too_large);
  const auto whole = static_cast<std::size_t>(length);
  into.clear();
  while (into.size() < whole) {
    if (into.size() == into.capacity()) {
      into.reserve(std::min(whole, std::max(2 * into.capacity(), kFirstRoom)));
    }
    const std::size_t start = into.size();
    into.resize(std::min(whole, into.capacity()));  // within the room reserved: no allocation
    const auto part = in.read_some(std::as_writable_bytes(std::span(into).subspan(start)));
    into.resize(start + part.value_or(0));
    if (!part) return std::unexpected(part.error());
    if (*part == 0) return std::unexpected(InputFailure::Truncated);
  }
  return {};
}

}  // namespace

std::string_view input_failure_text(InputFailure failure) {
  switch (failure) {
    case InputFailure::Unreadable:
      return "the update could not be read from standard input";
    case InputFailure::Truncated:
      return "the update on standard input is incomplete or malformed";
    case InputFailure::SignatureTooLarge:
      return "the update signature is larger than 64 KiB";
    case InputFailure::ArchiveTooLarge:
      return "the update archive is larger than its cap";
    case InputFailure::TooSlow:
      return "the update on standard input did not arrive in time";
  }
  return "the update on standard input was refused";
}

std::expected<InstallInput, InputFailure> read_install_input(int fd, std::size_t max_archive_bytes,
                                                             std::chrono::milliseconds time_limit) {
  const DeadlineReader in(fd, time_limit);
  InstallInput input;
  if (auto read =
          read_block(in, kMaxSignatureBytes, InputFailure::SignatureTooLarge, input.signature);
      !read) {
    return std::unexpected(read.error());
  }
  if (auto read = read_block(in, max_archive_bytes, InputFailure::ArchiveTooLarge, input.archive);
      !read) {
    return std::unexpected(read.error());
  }
  std::byte extra{};
  const auto after = in.read_some(std::span(&extra, 1));
  if (!after) return std::unexpected(after.error());
  if (*after != 0) return std::unexpected(InputFailure::Truncated);
  return input;
}

std::error_code write_install_input(int fd, std::string_view signature,
                                    std::span<const std::uint8_t> archive) {
  const auto write_block = [fd](std::span<const std::byte> bytes) -> std::error_code {
    const auto length = encode_length(bytes.size());
    for (const auto part : {std::span<const std::byte>(length), bytes}) {
      if (const auto written = posix::write_all(fd, part); !written) {
        return error_code_of(written.error());
      }
    }
    return {};
  };
  if (auto error = write_block(std::as_bytes(std::span(signature))); error) return error;
  return write_block(std::as_bytes(archive));
}

}  // namespace velmora::updater
