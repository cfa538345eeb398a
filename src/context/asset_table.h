// The AssetTable: the start page's files compiled into the program, Brotli-compressed, with
// the CspHashTable of script hashes that the local server adds to the pages' policy.
#pragma once

#include <span>
#include <string_view>

#include "context/asset_provider.h"

namespace velmora {

// A page's own hash entries in the CspHashTable.
struct PageHashes {
  std::string_view key;
  std::span<const CspHash> hashes;
};

struct CspHashTable {
  std::span<const CspHash> global;
  std::span<const PageHashes> per_page;
};

// Read-only after construction; shared between request tasks without a lock. Every lookup
// decodes anew into a buffer the caller owns.
class AssetTable final : public AssetProvider {
 public:
  AssetTable(std::span<const StoredAsset> files, CspHashTable hashes)
      : files_(files), hashes_(hashes) {}

  // The start page's four files as this build made them.
  [[nodiscard]] static AssetTable start_page();

  void prepare_assets() override {}
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> lookup_asset(
      std::string_view key) const override;
  [[nodiscard]] std::vector<StoredAsset> list_assets() const override;
  [[nodiscard]] std::vector<CspHash> asset_csp_hashes(std::string_view key) const override;

 private:
  std::span<const StoredAsset> files_;
  CspHashTable hashes_;
};

}  // namespace velmora
