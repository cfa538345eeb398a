#include "context/app_context.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "config/build_config.h"
#include "fake_assets.h"

namespace velmora {
namespace {

using testing::FakeAssets;
using testing::start_page_assets;

AppContext build() {
  auto context = build_app_context(start_page_assets());
  EXPECT_TRUE(context.has_value()) << context.error().report;
  return std::move(*context);
}

TEST(AppContext, TwoBuildsAreEqual) {
  const AppContext a = build();
  const AppContext b = build();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.config.service_settings, b.config.service_settings);
  // The icon is referenced, not copied: both contexts point at the program's pixels.
  EXPECT_EQ(a.default_window_icon.rgba.data(), b.default_window_icon.rgba.data());
}

// Each part takes part in the comparison.
TEST(AppContext, DifferingPartsMakeContextsUnequal) {
  const AppContext base = build();
  {
    AppContext other = build();
    other.assets = std::make_unique<FakeAssets>(std::map<std::string, std::string>{
        {"/index.html", "another page"}, {"/app.js", "probe();"}});
    EXPECT_NE(base, other);
    other.assets = nullptr;
    EXPECT_NE(base, other);
  }
  {
    AppContext other = build();
    other.config.app.security.policy->text += ";";
    EXPECT_NE(base, other);
  }
  {
    AppContext other = build();
    other.product_info.version.patch = 1;
    EXPECT_NE(base, other);
  }
  {
    AppContext other = build();
    other.permissions.erase("updater");
    EXPECT_NE(base, other);
  }
  {
    AppContext other = build();
    other.access_grants.own_command_acl = OwnCommandAcl::On;
    EXPECT_NE(base, other);
  }
}

TEST(AppContext, ConfigurationValues) {
  const AppConfig config = build().config;
  EXPECT_EQ(config.product_name, "velmora");
  EXPECT_EQ(config.executable_name, "velmora");
  EXPECT_EQ(config.version, "1.1.0");
  EXPECT_EQ(config.identifier, "org.velmora.desktop");
  EXPECT_TRUE(config.app.windows.empty());
  EXPECT_FALSE(config.app.security.development_policy.has_value());
  EXPECT_FALSE(config.app.security.freeze_prototypes);
  EXPECT_FALSE(config.app.security.disable_policy_additions);
  EXPECT_FALSE(config.app.security.file_access.enabled);
  EXPECT_TRUE(config.app.security.file_access.allowed_paths.empty());
  EXPECT_FALSE(config.app.security.extra_headers.has_value());
  EXPECT_FALSE(config.app.global_api_object);
  EXPECT_FALSE(config.app.private_window_api);
  EXPECT_FALSE(config.app.tray_icon.has_value());
  EXPECT_EQ(config.front_end.folder, "../www");
  EXPECT_FALSE(config.front_end.development_server.has_value());
  EXPECT_EQ(config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png",
                                                           "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(config.bundle.minimum_macos_version, "10.13");
}

// The bundle's icon files exist in the source tree.
TEST(AppContext, BundleIconsExist) {
  for (const auto& icon : build().config.bundle.icons) {
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(VELMORA_SOURCE_DIR) / icon))
        << icon;
  }
}

TEST(AppContext, ProductInfo) {
  const ProductInfo info = build().product_info;
  EXPECT_EQ(info.name, "velmora");
  EXPECT_EQ(info.build_unit_name, "velmora");
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.description, "");
  EXPECT_EQ(info.version, *SemVer::parse("1.1.0"));
  EXPECT_LT(info.version, *SemVer::parse("1.1.1"));
  EXPECT_LT(info.version, *SemVer::parse("1.2.0"));
  EXPECT_TRUE(info.version.pre_release.empty());
  EXPECT_TRUE(info.version.build.empty());
}

TEST(AppContext, VersionTextThatDoesNotParseIsAnError) {
  for (const char* text : {"", "1.1", "v1.1.0", "1.1.0 ", "01.1.0"}) {
    EXPECT_FALSE(build_product_info(text).has_value()) << text;
  }
}

TEST(AppContext, AssetProviderIsTheOneHandedIn) {
  auto fake = std::make_unique<FakeAssets>(
      std::map<std::string, std::string>{{"/index.html", "<p>start</p>"}});
  FakeAssets* seen = fake.get();
  AppContext context = std::move(*build_app_context(std::move(fake)));
  ASSERT_EQ(context.assets.get(), seen);
  context.assets->prepare_assets();
  const auto page = context.assets->lookup_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(std::string(page->begin(), page->end()), "<p>start</p>");
  EXPECT_FALSE(context.assets->lookup_asset("/missing.html").has_value());
}

TEST(AppContext, AccessGrantsStartEmptyWithOwnCommandsOff) {
  const AccessGrants& grants = build().access_grants;
  EXPECT_TRUE(grants.denied.empty());
  EXPECT_TRUE(grants.scopes.empty());
  EXPECT_TRUE(grants.global_scopes.empty());
  EXPECT_EQ(grants.own_command_acl, OwnCommandAcl::Off);
}

}  // namespace
}  // namespace velmora
