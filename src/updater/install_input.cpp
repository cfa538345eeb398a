#include "updater/install_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>

#include "platform/posix/fd.h"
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

// The input read without ever waiting in a read: the caller chooses what standard input is, and
// poll() saying "readable" does not make a read return at once (a socket's low-water mark, or
// another reader taking the bytes first). The caller's open file description is left as it is:
// it may share it, and could clear a non-blocking flag set there between a check and a read.
class NonBlockingInput {
 public:
  static std::expected<NonBlockingInput, InputFailure> open(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::unexpected(InputFailure::Unreadable);
    if (S_ISSOCK(info.st_mode)) return NonBlockingInput(fd, Kind::Socket, posix::Fd());
    if (S_ISREG(info.st_mode)) return NonBlockingInput(fd, Kind::File, posix::Fd());
    if (!S_ISFIFO(info.st_mode)) return std::unexpected(InputFailure::Unreadable);
    // A pipe opened again through the descriptor's own link is a description of the
    // installer's own, non-blocking whatever the caller does to its one.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    posix::Fd own(::open(link.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!own.valid()) return std::unexpected(InputFailure::Unreadable);
    struct stat reopened {};
    if (::fstat(own.get(), &reopened) != 0 || reopened.st_dev != info.st_dev ||
        reopened.st_ino != info.st_ino) {
      return std::unexpected(InputFailure::Unreadable);
    }
    const int at = own.get();
    return NonBlockingInput(at, Kind::Pipe, std::move(own));
  }

  // What has arrived, up to `into`'s size: 0 at the end, EAGAIN in errno when nothing has yet.
  ssize_t read_now(std::span<std::byte> into) const {
    if (kind_ == Kind::Socket) return ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT);
    return ::read(fd_, into.data(), into.size());  // a pipe of its own, or a file: never waits
  }

  [[nodiscard]] int fd() const { return fd_; }

 private:
  enum class Kind { Pipe, Socket, File };
  NonBlockingInput(int fd, Kind kind, posix::Fd own) : fd_(fd), kind_(kind), own_(std::move(own)) {}

  int fd_;
  Kind kind_;
  posix::Fd own_;  // the pipe's own description
};

// Reads that end at a deadline: a read never waits, and poll() waits for bytes with the time
// left, so a caller that stalls cannot hold the installer, and no signal is needed that could
// land in a swap.
class DeadlineReader {
 public:
  DeadlineReader(const NonBlockingInput& input, std::chrono::milliseconds limit)
      : input_(input), deadline_(std::chrono::steady_clock::now() + limit) {}

  // At least one byte, or none at the end of the input.
  std::expected<std::size_t, InputFailure> read_some(std::span<std::byte> into) const {
    for (;;) {
      const ssize_t n = input_.read_now(into);
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(InputFailure::Unreadable);
      if (auto waited = wait_for_bytes(); !waited) return std::unexpected(waited.error());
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
  // Until poll() says the input may be read, or the deadline has passed.
  std::expected<void, InputFailure> wait_for_bytes() const {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(
          deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::unexpected(InputFailure::TooSlow);
      pollfd ready{.fd = input_.fd(), .events = POLLIN, .revents = 0};
      const int waited =
          ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
      if (waited > 0) return {};
      if (waited < 0 && errno != EINTR) return std::unexpected(InputFailure::Unreadable);
    }
  }

  const NonBlockingInput& input_;
  std::chrono::steady_clock::time_point deadline_;
};

// One block: its length (refused past `cap` before any of its bytes are read), then its bytes.
// The buffer doubles only when the bytes that arrived have filled it, so a length announced but
// never sent costs nothing, and each byte is zeroed and copied a bounded number of times.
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
  std::size_t filled = 0;
  while (filled < whole) {
    if (filled == into.size()) {
      const std::size_t room = std::min(whole, std::max(2 * filled, kFirstRoom));
      into.reserve(room);  // exactly: a resize alone may take twice the size it had
      into.resize(room);
    }
    const auto part = in.read_some(std::as_writable_bytes(std::span(into).subspan(filled)));
    if (!part) return std::unexpected(part.error());
    if (*part == 0) return std::unexpected(InputFailure::Truncated);
    filled += *part;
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
  const auto input_fd = NonBlockingInput::open(fd);
  if (!input_fd) return std::unexpected(input_fd.error());
  const DeadlineReader in(*input_fd, time_limit);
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
