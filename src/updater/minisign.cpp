/*
 * Reads minisign public-key and signature files that arrive as Base64 wrappings of the whole file
 * text. decode_base64 checks the alphabet and then hands the text to libsodium's strict decoder.
 * decode_file_text adds a UTF-8 check on the result. Both parsers split that text at line feeds,
 * decode each fixed line to an exact byte count, check the two algorithm bytes and copy the fields
 * into fixed-size arrays. Each failure is returned as a VerifyError.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <string>

#include "support/ascii.h"
#include "support/utf8.h"

namespace velmora::updater::minisign {
namespace {

constexpr std::string_view kTrustedCommentPrefix = "trusted comment: ";
// Two algorithm bytes, the key id and the key: 2 + 8 + 32 = 42 bytes.
constexpr std::size_t kPublicKeyRecordBytes = 2 + kKeyIdBytes + kPublicKeyBytes;
// Two algorithm bytes, the key id and the signature: 2 + 8 + 64 = 74 bytes.
constexpr std::size_t kSignatureRecordBytes = 2 + kKeyIdBytes + kSignatureBytes;

VerifyError invalid_encoding() {
  return {VerifyErrorKind::InvalidEncoding, "Invalid encoding in minisign data"};
}

VerifyError unsupported_algorithm() {
  return {VerifyErrorKind::UnsupportedAlgorithm,
          "This signature algorithm is not supported by this implementation"};
}

// Splits at each line feed only: a carriage return stays part of its line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // The piece after the last line feed is always pushed, even when empty. So "x\n" yields "x"
      // and "", and a trailing newline adds a line that counts toward the parsers' minimum line
      // counts.
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// A line decoded as Base64 into exactly `size` bytes, or the encoding error.
std::expected<std::vector<std::uint8_t>, VerifyError> decode_line(std::string_view line,
                                                                  std::size_t size) {
  auto bytes = decode_base64(line);
  // The exact size check lets callers copy fixed counts out of the vector without checking its
  // length again.
  if (!bytes || bytes->size() != size) return std::unexpected(invalid_encoding());
  return bytes;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::span<const std::uint8_t> from) {
  // Copies exactly N bytes. Each caller's span holds at least N because decode_line fixed the
  // record's size, e.g. 42 - 10 = 32 bytes for the public key.
  std::copy_n(from.begin(), N, out.begin());
}

}  // namespace

std::expected<std::vector<std::uint8_t>, VerifyError> decode_base64(std::string_view text) {
  const auto invalid = [] {
    return std::unexpected(VerifyError{VerifyErrorKind::Base64,
                                       "Invalid Base64 text: the text is not canonical "
                                       "standard Base64 with padding"});
  };
  // libsodium's decoder takes every byte from 0x80 up for an alphabet character: only the
  // alphabet and the padding character may stand in the text.
  const auto in_alphabet = [](char c) {
    return is_ascii_alphanumeric(c) || c == '+' || c == '/' || c == '=';
  };
  if (!std::all_of(text.begin(), text.end(), in_alphabet)) return invalid();
  // Each full group of four characters decodes to at most three bytes. For example, 8 characters
  // get room for 9 bytes while they decode to at most 6.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // No ignored characters and no end pointer: every character must be part of the encoding,
  // and libsodium refuses missing or surplus padding and non-zero trailing bits.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return invalid();
  }
  // libsodium stores the number of bytes actually written in length.
  out.resize(length);
  return out;
}

std::expected<std::string, VerifyError> decode_file_text(std::string_view text) {
  auto bytes = decode_base64(text);
  if (!bytes) return std::unexpected(bytes.error());
  // The bytes are copied into a std::string so that the UTF-8 check and the line splitting work on
  // text.
  const std::string decoded(bytes->begin(), bytes->end());
  if (!is_valid_utf8(decoded)) {
    return std::unexpected(VerifyError{
        VerifyErrorKind::NotUtf8,
        "The signature " + std::string(text) +
            " could not be decoded, please check if it is a valid base64 string. The signature "
            "must be the whole contents of the signature file that minisign writes next to the "
            "archive, given as a string."});
  }
  return decoded;
}

std::expected<PublicKey, VerifyError> parse_public_key(std::string_view text) {
  const auto file = decode_file_text(text);
  if (!file) return std::unexpected(file.error());
  const auto lines = split_lines(*file);
  // With fewer than two lines there is no record line to read.
  if (lines.size() < 2) return std::unexpected(invalid_encoding());  // the comment line is first
  const auto record = decode_line(lines[1], kPublicKeyRecordBytes);
  if (!record) return std::unexpected(record.error());

  const std::span<const std::uint8_t> bytes(*record);
  // The key accepts either second byte and keeps both algorithm bytes as read.
  if (bytes[0] != 'E' || (bytes[1] != 'D' && bytes[1] != 'd')) {
    return std::unexpected(unsupported_algorithm());
  }
  PublicKey key;
  copy_into(key.algorithm, bytes.subspan(0, 2));
  copy_into(key.key_id, bytes.subspan(2, kKeyIdBytes));
  // The subspan runs from offset 10 to the end: 32 bytes.
  copy_into(key.key, bytes.subspan(2 + kKeyIdBytes));
  return key;
}

std::expected<Signature, VerifyError> parse_signature(std::string_view text) {
  const auto file = decode_file_text(text);
  if (!file) return std::unexpected(file.error());
  const auto lines = split_lines(*file);
  // Untrusted comment, signature record, trusted comment, global signature; the rest is ignored.
  if (lines.size() < 4) return std::unexpected(invalid_encoding());
  // The record is decoded before the comment line is checked, so a bad record reports its encoding
  // error first.
  const auto record = decode_line(lines[1], kSignatureRecordBytes);
  if (!record) return std::unexpected(record.error());
  const std::string_view comment_line = lines[2];
  // The prefix must match exactly, in lower case with a single space.
  if (!comment_line.starts_with(kTrustedCommentPrefix)) {
    return std::unexpected(invalid_encoding());
  }
  const auto global = decode_line(lines[3], kSignatureBytes);
  if (!global) return std::unexpected(global.error());

  const std::span<const std::uint8_t> bytes(*record);
  Signature signature;
  // "Ed" maps to Legacy and "ED" to Prehashed. Unlike the key record, a lower-case "d" is the only
  // way to select the legacy form here.
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    signature.algorithm = SignatureAlgorithm::Legacy;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    signature.algorithm = SignatureAlgorithm::Prehashed;
  } else {
    return std::unexpected(unsupported_algorithm());
  }
  copy_into(signature.key_id, bytes.subspan(2, kKeyIdBytes));
  copy_into(signature.signature, bytes.subspan(2 + kKeyIdBytes));
  // A carriage return at the end of the line stays in the comment, since lines are split at line
  // feeds only.
  signature.trusted_comment = std::string(comment_line.substr(kTrustedCommentPrefix.size()));
  // The global line was decoded to exactly 64 bytes, so the copy fills the whole array.
  copy_into(signature.global_signature, std::span<const std::uint8_t>(*global));
  return signature;
}

}  // namespace velmora::updater::minisign
