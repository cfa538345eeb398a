#include "updater/install_input.h"

#include <array>

#include "platform/posix/fd_io.h"
#include "updater/install_error.h"

namespace velmora::updater {
namespace {

constexpr std::size_t kLengthBytes = 8;

std::array<std::byte, kLengthBytes> encode_length(std::uint64_t length) {
  std::array<std::byte, kLengthBytes> bytes{};
  for (std::size_t i = 0; i < kLengthBytes; ++i) {
    bytes[i] = static_cast<std::byte>((length >> (8 * (kLengthBytes - 1 - i))) & 0xff);
  }
  return bytes;
}

// One block: its length (refused past `cap` before any of its bytes are read), then its bytes.
std::expected<void, InputFailure> read_block(int fd, std::size_t cap, InputFailure too_large,
                                             auto& into) {
  std::array<std::byte, kLengthBytes> header{};
  const auto got = posix::read_full(fd, header);
  if (got.failed) return std::unexpected(InputFailure::Unreadable);
  if (got.bytes != header.size()) return std::unexpected(InputFailure::Truncated);
  std::uint64_t length = 0;
  for (const std::byte b : header) length = (length << 8) | std::to_integer<std::uint64_t>(b);
  if (length > cap) return std::unexpected(too_large);
  into.resize(static_cast<std::size_t>(length));
  const auto body = posix::read_full(fd, std::as_writable_bytes(std::span(into)));
  if (body.failed) return std::unexpected(InputFailure::Unreadable);
  if (body.bytes != into.size()) return std::unexpected(InputFailure::Truncated);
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
  }
  return "the update on standard input was refused";
}

std::expected<InstallInput, InputFailure> read_install_input(int fd,
                                                             std::size_t max_archive_bytes) {
  InstallInput input;
  if (auto read =
          read_block(fd, kMaxSignatureBytes, InputFailure::SignatureTooLarge, input.signature);
      !read) {
    return std::unexpected(read.error());
  }
  if (auto read = read_block(fd, max_archive_bytes, InputFailure::ArchiveTooLarge, input.archive);
      !read) {
    return std::unexpected(read.error());
  }
  std::byte extra{};
  const auto after = posix::read_full(fd, std::span(&extra, 1));
  if (after.failed) return std::unexpected(InputFailure::Unreadable);
  if (after.bytes != 0) return std::unexpected(InputFailure::Truncated);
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
