// The application context: everything the platform needs to know about this application,
// built once at start-up and only read afterwards.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "context/access_grants.h"
#include "context/app_config.h"
#include "context/asset_provider.h"
#include "context/permission_catalogue.h"
#include "context/product_info.h"
#include "context/window_icon.h"

namespace velmora {

struct AppContext {
  AppConfig config;
  std::unique_ptr<AssetProvider> assets;
  WindowIcon default_window_icon;
  ProductInfo product_info;
  PermissionCatalogue permissions;
  AccessGrants access_grants;

  // Equal when every part holds the same values; the asset providers are compared by what
  // they serve (paths, bytes and script hashes).
  friend bool operator==(const AppContext& a, const AppContext& b);
};

// Why a build ended abnormally: the failure report of the step that failed.
struct ContextBuildError {
  std::string report;
  friend bool operator==(const ContextBuildError&, const ContextBuildError&) = default;
};

// Builds the context around the asset value. The only failures are built-in texts that do not
// parse; with this build's values none occurs, and the caller treats one as fatal.
[[nodiscard]] std::expected<AppContext, ContextBuildError> build_app_context(
    std::unique_ptr<AssetProvider> assets);

}  // namespace velmora
