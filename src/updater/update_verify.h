// The update signature check: proves that a downloaded archive was signed with the maker's key
// in the minisign format and that the signature names the version the update check offered.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updater/verify_error.h"

namespace velmora::updater {

// Whether a signature must name the version it was signed for ("requireSignedVersion").
enum class SignedVersionRule { Optional, Required };

struct VerifyInput {
  std::span<const std::uint8_t> archive;  // the whole downloaded archive
  std::string_view signature;             // Base64 text of the minisign signature file
  std::string_view public_key;            // Base64 text of the minisign public-key file
  std::string_view offered_version;       // the version the update check offered
  SignedVersionRule signed_version = SignedVersionRule::Optional;
};

// Checks, in order: the public key, the signature lines, the algorithm, the key id, the
// signature over the archive (or its BLAKE2b-512 digest), the global signature over the
// trusted comment, and the version field of the trusted comment. Changes nothing.
[[nodiscard]] std::expected<void, VerifyError> verify_update(const VerifyInput& input);

// The signed version of a signature text, as written after "version:" in the first such field
// of its trusted comment; none when the text is no signature or names no version. Read only
// after verify_update has accepted the signature.
[[nodiscard]] std::optional<std::string> signed_version_of(std::string_view signature);

}  // namespace velmora::updater
