/*
 * Assembles the application context around a given asset provider from the built-in configuration,
 * product information, permission catalogue and access grants, and compares two contexts by
 * content. Only the product information and the access grants can fail. Each failure becomes a
 * report naming its step.
 */
#include "context/app_context.h"

#include <algorithm>
#include <utility>

namespace velmora {
namespace {

// Two null providers are equal, and a null never equals a non-null. Otherwise the entries must
// match in order by key and compressed bytes, and each key's hash list must match too. The same
// files listed in another order compare unequal.
bool same_assets(const AssetProvider* a, const AssetProvider* b) {
  if (a == nullptr || b == nullptr) return a == b;
  const auto files = a->list_assets();
  const auto others = b->list_assets();
  if (files.size() != others.size()) return false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string_view key = files[i].key;
    if (key != others[i].key) return false;
    if (!std::ranges::equal(files[i].compressed, others[i].compressed)) return false;
    if (a->asset_csp_hashes(key) != b->asset_csp_hashes(key)) return false;
  }
  return true;
}

}  // namespace

bool operator==(const AppContext& a, const AppContext& b) {
  return a.config == b.config && same_assets(a.assets.get(), b.assets.get()) &&
         a.default_window_icon == b.default_window_icon && a.product_info == b.product_info &&
         a.permissions == b.permissions && a.access_grants == b.access_grants;
}

std::expected<AppContext, ContextBuildError> build_app_context(
    std::unique_ptr<AssetProvider> assets) {
  AppConfig config = build_app_config();
  auto product_info = build_product_info();
  if (!product_info) {
    return std::unexpected(
        ContextBuildError{"the built-in version does not parse: " + product_info.error().message});
  }
  PermissionCatalogue permissions = build_permission_catalogue();
  // The glob and URL patterns of the grants are compiled here; one that does not compile ends
  // the build.
  auto access_grants = build_access_grants();
  if (!access_grants) {
    return std::unexpected(ContextBuildError{"an access grant pattern does not compile: " +
                                             access_grants.error().message});
  }
  // The asset provider is moved in only here; on either failure above it is destroyed with the
  // argument when the function returns.
  return AppContext{.config = std::move(config),
                    .assets = std::move(assets),
                    .default_window_icon = default_window_icon(),
                    .product_info = std::move(*product_info),
                    .permissions = std::move(permissions),
                    .access_grants = std::move(*access_grants)};
}

}  // namespace velmora
