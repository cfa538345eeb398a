// Semantic versions (SemVer 2.0.0): strict parsing, canonical printing and the update order,
// which ranks versions equal in precedence by their build metadata as well.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct SemVerError {
  std::string message;
  friend bool operator==(const SemVerError&, const SemVerError&) = default;
};

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // identifiers between "-" and "+", without the dots
  std::vector<std::string> build;        // identifiers after "+", without the dots

  // Parses "major.minor.patch[-pre.release][+build.metadata]" with no surrounding text.
  // Numeric parts and numeric pre-release identifiers take no leading zeros; identifiers are
  // non-empty runs of [0-9A-Za-z-].
  [[nodiscard]] static std::expected<SemVer, SemVerError> parse(std::string_view text);

  // The canonical form, which parse() reads back to an equal value.
  [[nodiscard]] std::string to_string() const;

  // Equal when every field is equal, build metadata included.
  friend bool operator==(const SemVer&, const SemVer&) = default;

  // Major, minor and patch numerically, then pre-release precedence (a release ranks above its
  // pre-releases), then build metadata (none lowest; numeric identifiers by value and, at equal
  // value, the longer text higher; numeric below alphanumeric; alphanumeric byte-wise then by
  // length; a shorter list of equal identifiers lower). Consistent with operator==.
  friend std::strong_ordering operator<=>(const SemVer& a, const SemVer& b);
};

}  // namespace velmora
