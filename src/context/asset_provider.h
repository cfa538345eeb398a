// The asset provider: the start page's files, reached only through four operations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Set-up: does nothing for the built-in table.
  virtual void prepare_assets() = 0;
  // The decoded bytes of the file at an absolute path such as "/index.html", or nothing.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> lookup_asset(
      std::string_view path) const = 0;
  // Every path in the table.
  [[nodiscard]] virtual std::vector<std::string> list_assets() const = 0;
  // The script hash sources (for example "'sha256-...'") for an HTML page at path.
  [[nodiscard]] virtual std::vector<std::string> asset_csp_hashes(std::string_view path) const = 0;
};

}  // namespace velmora
