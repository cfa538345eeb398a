// The asset provider: the start page's files, reached only through four operations.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace velmora {

// One stored file: its key (the path, beginning with "/") and its bytes as one Brotli stream.
struct StoredAsset {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
};

enum class CspHashKind { Script, Style };

// A hash source such as "'sha256-...'" that the local server adds to a page's policy.
struct CspHash {
  CspHashKind kind;
  std::string_view source;

  friend bool operator==(const CspHash&, const CspHash&) = default;
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Set-up: does nothing for the built-in table.
  virtual void prepare_assets() = 0;
  // The freshly decoded bytes of the file whose key is exactly key, or nothing.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> lookup_asset(
      std::string_view key) const = 0;
  // The stored entries, still compressed.
  [[nodiscard]] virtual std::vector<StoredAsset> list_assets() const = 0;
  // The hash entries for the page at key: the global ones, then the page's own.
  [[nodiscard]] virtual std::vector<CspHash> asset_csp_hashes(std::string_view key) const = 0;
};

}  // namespace velmora
