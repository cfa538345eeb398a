// The product's name and version as the menu, the About panel, the dialogs and the updater
// show and compare them.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "support/semver.h"

namespace velmora {

struct ProductInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string_view build_unit_name;  // refers to data in the program
  friend bool operator==(const ProductInfo&, const ProductInfo&) = default;
};

// The product information with its version parsed from version_text. The built-in text is
// "1.1.0"; a text that does not parse is an error (fatal to the context build).
[[nodiscard]] std::expected<ProductInfo, SemVerError> build_product_info(
    std::string_view version_text = "1.1.0");

}  // namespace velmora
