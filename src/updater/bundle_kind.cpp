#include "updater/bundle_kind.h"

#include <array>
#include <cstddef>

namespace velmora::updater {
namespace {

constexpr std::size_t kMarkerSize = 27;

// Packaging tools overwrite these bytes in the executable with the marker of their package
// kind; the build leaves the neutral value. Kept in the binary and read through a volatile
// pointer so that the compiler can neither drop nor fold it.
[[gnu::used]] volatile const char kBundleTypeMarker[kMarkerSize + 1] =
    "VELMORA_BUNDLE_TYPE_UNKNOWN";

struct Marker {
  std::string_view text;
  BundleKind kind;
};

constexpr std::array<Marker, 5> kMarkers = {{
    {"VELMORA_BUNDLE_TYPE_DEB____", BundleKind::Deb},
    {"VELMORA_BUNDLE_TYPE_RPM____", BundleKind::Rpm},
    {"VELMORA_BUNDLE_TYPE_APPIMG_", BundleKind::AppImage},
    {"VELMORA_BUNDLE_TYPE_MSI____", BundleKind::Msi},
    {"VELMORA_BUNDLE_TYPE_NSIS___", BundleKind::Nsis},
}};

static_assert(sizeof(kBundleTypeMarker) == kMarkerSize + 1);

}  // namespace

std::string_view bundle_kind_name(BundleKind kind) {
  switch (kind) {
    case BundleKind::Deb:
      return "deb";
    case BundleKind::Rpm:
      return "rpm";
    case BundleKind::AppImage:
      return "appimage";
    case BundleKind::Msi:
      return "msi";
    case BundleKind::Nsis:
      return "nsis";
    case BundleKind::App:
      return "app";
  }
  return "app";
}

BundleKind bundle_kind_from_marker(std::string_view marker) {
  for (const auto& known : kMarkers) {
    if (known.text.size() == kMarkerSize && marker == known.text) return known.kind;
  }
  return BundleKind::App;
}

BundleKind current_bundle_kind() {
  std::array<char, kMarkerSize> bytes{};
  for (std::size_t i = 0; i < kMarkerSize; ++i) bytes[i] = kBundleTypeMarker[i];
  return bundle_kind_from_marker(std::string_view(bytes.data(), bytes.size()));
}

}  // namespace velmora::updater
