/*
 * Checks a downloaded update against a minisign public key and signature with libsodium.
 * verify_update parses both texts, matches their key ids, verifies the Ed25519 signature over the
 * archive or over its BLAKE2b-512 digest, verifies the global signature over the signature and
 * trusted comment, and finally compares the version named in the trusted comment with the offered
 * one, returning a VerifyError at the first step that fails. signed_version_of reads the same
 * trusted-comment field through signed_version_field without any cryptographic check.
 */
#include "updater/update_verify.h"

#include <sodium.h>

#include <optional>
#include <string>
#include <vector>

#include "support/semver.h"
#include "updater/minisign.h"

namespace velmora::updater {
namespace {

constexpr std::string_view kVersionField = "version:";

// One message serves every cryptographic failure, the libsodium start-up failure included.
VerifyError verification_failed() {
  return {VerifyErrorKind::SignatureInvalid, "The signature verification failed"};
}

bool verify_ed25519(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
                    std::span<const std::uint8_t> key) {
  // libsodium takes no length for signature or key and reads its fixed Ed25519 sizes from them, 64
  // and 32 bytes.
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                     key.data()) == 0;
}

// The remainder of the first tab-separated field that begins with "version:", if any.
std::optional<std::string_view> signed_version_field(std::string_view comment) {
  // A comment "file:app.tar.gz\tversion:1.2.0" yields "1.2.0"; a field must begin with "version:"
  // exactly, so " version:1.2.0" does not count, and an empty comment yields none.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = comment.find('\t', start);
    const std::string_view field =
        comment.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (field.starts_with(kVersionField)) return field.substr(kVersionField.size());
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::string_view without_leading_v(std::string_view text) {
  // "v1.0" gives "1.0"; a text of only "v" characters gives an empty view.
  const std::size_t first = text.find_first_not_of('v');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

bool same_version(std::string_view signed_version, std::string_view offered) {
  const auto a = SemVer::parse(without_leading_v(signed_version));
  const auto b = SemVer::parse(without_leading_v(offered));
  // When both sides parse, "v1.2.0" and "1.2.0" match; when either fails, only identical text
  // matches.
  if (a && b) return *a == *b;
  return signed_version == offered;
}

std::expected<void, VerifyError> check_signed_version(std::string_view comment,
                                                      const VerifyInput& input) {
  const auto signed_version = signed_version_field(comment);
  if (!signed_version) {
    // A signature without a version field passes unless the rule is Required.
    if (input.signed_version == SignedVersionRule::Optional) return {};
    return std::unexpected(VerifyError{
        VerifyErrorKind::SignedVersionMissing,
        "The update signature does not specify the version it was signed for, which "
        "`requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
        "`requireSignedVersion`."});
  }
  if (same_version(*signed_version, input.offered_version)) return {};
  return std::unexpected(VerifyError{
      VerifyErrorKind::SignedVersionMismatch,
      "The update was signed for version " + std::string(*signed_version) +
          " but the update endpoint announced version " + std::string(input.offered_version) +
          ". The endpoint response may have been tampered with to force installing a different "
          "release."});
}

}  // namespace

std::expected<void, VerifyError> verify_update(const VerifyInput& input) {
  // sodium_init returns 0 or 1 once libsodium is ready and -1 on failure.
  if (sodium_init() < 0) return std::unexpected(verification_failed());

  const auto key = minisign::parse_public_key(input.public_key);
  if (!key) return std::unexpected(key.error());
  const auto signature = minisign::parse_signature(input.signature);
  if (!signature) return std::unexpected(signature.error());

  // Compared before any signature math, so a signature made with another key fails with
  // KeyMismatch.
  if (signature->key_id != key->key_id) {
    return std::unexpected(
        VerifyError{VerifyErrorKind::KeyMismatch,
                    "The signature was created with a different key than the one provided"});
  }

  if (signature->algorithm == minisign::SignatureAlgorithm::Prehashed) {
    // Unkeyed BLAKE2b with a 64-byte output; the static_assert ties the array's size to that
    // length.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash(digest.data(), digest.size(), input.archive.data(), input.archive.size(),
                       nullptr, 0);
    if (!verify_ed25519(signature->signature, digest, key->key)) {
      return std::unexpected(verification_failed());
    }
  } else if (!verify_ed25519(signature->signature, input.archive, key->key)) {
    return std::unexpected(verification_failed());
  }

  // The global signature binds the trusted comment to the signature.
  std::vector<std::uint8_t> global_message(signature->signature.begin(),
                                           signature->signature.end());
  global_message.insert(global_message.end(), signature->trusted_comment.begin(),
                        signature->trusted_comment.end());
  if (!verify_ed25519(signature->global_signature, global_message, key->key)) {
    return std::unexpected(verification_failed());
  }

  // Reached only after the global signature has proved the trusted comment.
  return check_signed_version(signature->trusted_comment, input);
}

std::optional<std::string> signed_version_of(std::string_view signature) {
  const auto parsed = minisign::parse_signature(signature);
  if (!parsed) return std::nullopt;
  const auto field = signed_version_field(parsed->trusted_comment);
  if (!field) return std::nullopt;
  return std::string(*field);
}

}  // namespace velmora::updater
