// Making the updater service and an updater; no network.
#include "updater/updater.h"

#include <gtest/gtest.h>

namespace velmora::updater {
namespace {

// Builds settings with a placeholder key and the given endpoints; value() is taken without a
// check, so every text passed in must parse as a URL.
UpdaterSettings settings_with(std::vector<std::string_view> endpoints) {
  UpdaterSettings settings;
  settings.pubkey = "key";
  for (auto text : endpoints) settings.endpoints.push_back(Url::parse(text).value());
  return settings;
}

// An empty list or a list of only https endpoints starts; a single http or ftp endpoint among
// secure ones refuses the whole list, unless dangerous_insecure_transport_protocol is set.
TEST(UpdaterService, StartsOnlyWithHttpsEndpoints) {
  EXPECT_TRUE(UpdaterService::start(settings_with({})).has_value());
  EXPECT_TRUE(
      UpdaterService::start(settings_with({"https://dl.velmora.se/latest.json"})).has_value());
  for (auto insecure : {"http://dl.velmora.se/latest.json", "ftp://dl.velmora.se/x"}) {
    const auto refused =
        UpdaterService::start(settings_with({"https://dl.velmora.se/latest.json", insecure}));
    ASSERT_FALSE(refused.has_value()) << insecure;
    EXPECT_EQ(refused.error().kind, UpdaterErrorKind::InsecureEndpoint);
    EXPECT_EQ(refused.error().message,
              "The configured updater endpoint must use a secure protocol like `https`.");
  }
  UpdaterSettings allowed = settings_with({"http://127.0.0.1/latest.json"});
  allowed.dangerous_insecure_transport_protocol = true;
  EXPECT_TRUE(UpdaterService::start(allowed).has_value());
}

// make refuses a list with no endpoints; the rest expects this test to run as an x86_64 Linux app
// build whose install location is the folder of the running executable.
TEST(Updater, DescribesThisBuild) {
  const auto none = Updater::make(settings_with({}), SemVer::parse("1.1.0").value());
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message, "Updater does not have any endpoints set.");

  const auto updater = UpdaterService::start(settings_with({"https://dl.velmora.se/x.json"}))
                           ->make_updater(SemVer::parse("1.1.0").value());
  ASSERT_TRUE(updater.has_value()) << updater.error().message;
  EXPECT_EQ(updater->target(), "linux");
  EXPECT_EQ(updater->arch(), "x86_64");
  EXPECT_EQ(updater->bundle_kind(), BundleKind::App);
  EXPECT_EQ(updater->installed_version().to_string(), "1.1.0");
  // The error code overload does not throw; on failure it gives an empty path.
  std::error_code ignored;
  EXPECT_EQ(updater->install_location(),
            std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path());
}

// Each row pairs an executable path with the expected location; the Contents/MacOS rows end three
// folders above the executable, and a bare name, which has no parent folder, is the error case.
TEST(Updater, InstallLocationIsTheBundleOrTheExecutablesFolder) {
  struct Row {
    std::string executable;
    std::string location;  // "" for the error
  };
  const std::vector<Row> rows = {
      {"/opt/velmora/velmora", "/opt/velmora"},
      {"/usr/bin/velmora", "/usr/bin"},
      {"/Applications/velmora.app/Contents/MacOS/velmora", "/Applications/velmora.app"},
      {"/home/u/Contents/MacOS/sub/velmora", "/home/u/Contents"},
      {"/Contents/MacOS/velmora", "/"},
      {"velmora", ""},
  };
  for (const auto& row : rows) {
    const auto location = install_location_for(row.executable);
    if (row.location.empty()) {
      ASSERT_FALSE(location.has_value()) << row.executable;
      EXPECT_EQ(location.error().message, "Failed to determine updater package extract path.");
    } else {
      ASSERT_TRUE(location.has_value()) << row.executable;
      EXPECT_EQ(location->string(), row.location) << row.executable;
    }
  }
}

// Only the exact upper-case markers, padded with underscores to one length, map to a packaged
// kind; anything else, even a marker one underscore short or in lower case, falls back to App.
TEST(BundleKind, MarkerNamesTheKind) {
  EXPECT_EQ(bundle_kind_from_marker("VELMORA_BUNDLE_TYPE_DEB____"), BundleKind::Deb);
  EXPECT_EQ(bundle_kind_from_marker("VELMORA_BUNDLE_TYPE_RPM____"), BundleKind::Rpm);
  EXPECT_EQ(bundle_kind_from_marker("VELMORA_BUNDLE_TYPE_APPIMG_"), BundleKind::AppImage);
  EXPECT_EQ(bundle_kind_from_marker("VELMORA_BUNDLE_TYPE_MSI____"), BundleKind::Msi);
  EXPECT_EQ(bundle_kind_from_marker("VELMORA_BUNDLE_TYPE_NSIS___"), BundleKind::Nsis);
  for (std::string_view other : {"VELMORA_BUNDLE_TYPE_UNKNOWN", "VELMORA_BUNDLE_TYPE_DEB___", "",
                                 "deb", "VELMORA_BUNDLE_TYPE_deb____"}) {
    EXPECT_EQ(bundle_kind_from_marker(other), BundleKind::App) << other;
  }
  EXPECT_EQ(current_bundle_kind(), BundleKind::App);
  const std::vector<std::string_view> names = {"deb", "rpm", "appimage", "msi", "nsis", "app"};
  // The loop expects the enum's numeric order to be deb, rpm, appimage, msi, nsis, app, with App
  // at 5.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(bundle_kind_name(static_cast<BundleKind>(i)), names[i]);
  }
}

}  // namespace
}  // namespace velmora::updater
