/*
 * Checks build_app_context and its parts: that two builds are equal, that changing any one part
 * makes them unequal, the fixed configuration and product values, that the bundle's icon files
 * exist with the stated formats, that version text is parsed strictly, and that the asset provider
 * handed in is the one kept. Most tests go through build(), which uses the start-page fake assets.
 */
#include "context/app_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "config/build_config.h"
#include "fake_assets.h"

namespace velmora {
namespace {

using testing::FakeAssets;
using testing::start_page_assets;

// Uses EXPECT, not ASSERT, because gtest's ASSERT needs a function that returns void.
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
    // Swapping the provider for one with other content, and then for none at all, must each break
    // equality, so the comparison looks at the assets and copes with a null provider.
    other.assets = std::make_unique<FakeAssets>(std::map<std::string, std::string>{
        {"/index.html", "another page"}, {"/app.js", "probe();"}});
    EXPECT_NE(base, other);
    other.assets = nullptr;
    EXPECT_NE(base, other);
  }
  {
    AppContext other = build();
    // One appended character of the policy text is enough to make the contexts differ.
    other.config.app.security.policy->text += ";";
    EXPECT_NE(base, other);
  }
  {
    AppContext other = build();
    // 1.1.0 becomes 1.1.1.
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

// The bundle's icon files exist in the source tree: PNGs of the stated sizes with an alpha
// channel, and the two containers.
TEST(AppContext, BundleIconsExist) {
  struct Case {
    const char* path;
    std::string magic;
    std::uint32_t side;  // 0: not a PNG
  };
  // Each case pairs the file's opening bytes with the side length in pixels; "@2x" of 128x128 is
  // 256 a side.
  const Case cases[] = {{"icons/32x32.png", "\x89PNG", 32},
                        {"icons/128x128.png", "\x89PNG", 128},
                        {"icons/128x128@2x.png", "\x89PNG", 256},
                        {"icons/icon.icns", "icns", 0},
                        {"icons/icon.ico", std::string("\0\0\1\0", 4), 0}};
  const auto icons = build().config.bundle.icons;
  // The list's order matters: the i-th icon is checked against the i-th case.
  ASSERT_EQ(icons.size(), std::size(cases));
  for (std::size_t i = 0; i < icons.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(icons[i], c.path);
    std::ifstream file(std::filesystem::path(VELMORA_SOURCE_DIR) / c.path, std::ios::binary);
    ASSERT_TRUE(file) << c.path;
    // Twenty-six bytes reach the PNG header's colour type: the 8-byte signature, the IHDR length
    // and type, then width, height, bit depth and colour type at offsets 16 to 25.
    std::string head(26, '\0');
    file.read(head.data(), head.size());
    EXPECT_TRUE(head.starts_with(c.magic)) << c.path;
    if (c.side == 0) continue;
    // IHDR: width and height (big-endian) at 16 and 20, bit depth 8 and colour type 6 (RGBA).
    auto be32 = [&](std::size_t at) {
      // Big-endian read: bytes 00 00 00 80 at `at` give 128.
      return std::uint32_t(std::uint8_t(head[at])) << 24 |
             std::uint32_t(std::uint8_t(head[at + 1])) << 16 |
             std::uint32_t(std::uint8_t(head[at + 2])) << 8 | std::uint8_t(head[at + 3]);
    };
    EXPECT_EQ(be32(16), c.side) << c.path;
    EXPECT_EQ(be32(20), c.side) << c.path;
    EXPECT_EQ(head[24], 8) << c.path;
    EXPECT_EQ(head[25], 6) << c.path;
  }
}

TEST(AppContext, ProductInfo) {
  const ProductInfo info = build().product_info;
  EXPECT_EQ(info.name, "velmora");
  EXPECT_EQ(info.build_unit_name, "velmora");
  EXPECT_EQ(info.authors, "");
  EXPECT_EQ(info.description, "");
  EXPECT_EQ(info.version, *SemVer::parse("1.1.0"));
  // Newer patch and minor versions compare greater, as an update check would need.
  EXPECT_LT(info.version, *SemVer::parse("1.1.1"));
  EXPECT_LT(info.version, *SemVer::parse("1.2.0"));
  EXPECT_TRUE(info.version.pre_release.empty());
  EXPECT_TRUE(info.version.build.empty());
}

TEST(AppContext, VersionTextThatDoesNotParseIsAnError) {
  // Rejected: empty text, two parts, a "v" prefix, a trailing space and a leading zero.
  for (const char* text : {"", "1.1", "v1.1.0", "1.1.0 ", "01.1.0"}) {
    EXPECT_FALSE(build_product_info(text).has_value()) << text;
  }
}

TEST(AppContext, AssetProviderIsTheOneHandedIn) {
  auto fake = std::make_unique<FakeAssets>(
      std::map<std::string, std::string>{{"/index.html", "<p>start</p>"}});
  // The raw pointer is taken before the move so that identity can be checked afterwards.
  FakeAssets* seen = fake.get();
  AppContext context = std::move(*build_app_context(std::move(fake)));
  ASSERT_EQ(context.assets.get(), seen);
  // Assets are prepared before any lookup; a path that the provider does not hold gives no value.
  context.assets->prepare_assets();
  const auto page = context.assets->lookup_asset("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(std::string(page->begin(), page->end()), "<p>start</p>");
  EXPECT_FALSE(context.assets->lookup_asset("/missing.html").has_value());
}

TEST(AppContext, AccessGrantsStartEmptyWithOwnCommandsOff) {
  const AccessGrants& grants = build().access_grants;
  // The built context keeps the grants' denied rules, scopes and global scopes empty, with its own
  // command list off.
  EXPECT_TRUE(grants.denied.empty());
  EXPECT_TRUE(grants.scopes.empty());
  EXPECT_TRUE(grants.global_scopes.empty());
  EXPECT_EQ(grants.own_command_acl, OwnCommandAcl::Off);
}

}  // namespace
}  // namespace velmora
