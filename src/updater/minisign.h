// The minisign public-key and signature formats, read from the Base64 texts that the update
// settings and the update manifest carry (a Base64 wrapping of the whole key or signature file).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/verify_error.h"

namespace velmora::updater::minisign {

inline constexpr std::size_t kKeyIdBytes = 8;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using KeyId = std::array<std::uint8_t, kKeyIdBytes>;

// The second line of a public-key file: algorithm, key id, Ed25519 public key (42 bytes).
struct PublicKey {
  std::array<std::uint8_t, 2> algorithm{};
  KeyId key_id{};
  std::array<std::uint8_t, kPublicKeyBytes> key{};
};

// Whether the signature covers the file itself or its BLAKE2b-512 digest.
enum class SignatureAlgorithm { Legacy, Prehashed };  // "Ed", "ED"

// The four lines of a signature file that the verification reads.
struct Signature {
  SignatureAlgorithm algorithm = SignatureAlgorithm::Prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, kSignatureBytes> signature{};
  std::string trusted_comment;  // without its "trusted comment: " prefix
  std::array<std::uint8_t, kSignatureBytes> global_signature{};
};

// Decodes standard Base64 (the "+/" alphabet, canonical "=" padding, nothing else).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, VerifyError> decode_base64(
    std::string_view text);

// Decodes the Base64 text of a key or signature file into the file's text.
[[nodiscard]] std::expected<std::string, VerifyError> decode_file_text(std::string_view text);

[[nodiscard]] std::expected<PublicKey, VerifyError> parse_public_key(std::string_view text);
[[nodiscard]] std::expected<Signature, VerifyError> parse_signature(std::string_view text);

}  // namespace velmora::updater::minisign
