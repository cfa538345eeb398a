#include "context/product_info.h"

namespace velmora {

std::expected<ProductInfo, SemVerError> build_product_info(std::string_view version_text) {
  // Its own copy of the version text: it does not read the configuration's version.
  auto version = SemVer::parse(version_text);
  if (!version) return std::unexpected(std::move(version.error()));
  return ProductInfo{.name = "velmora",
                     .version = std::move(*version),
                     .authors = "",
                     .description = "",
                     .build_unit_name = "velmora"};
}

}  // namespace velmora
