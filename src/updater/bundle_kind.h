// The package kind of the running build, read from the bundle-type marker in the executable.
#pragma once

#include <string_view>

namespace velmora::updater {

enum class BundleKind { Deb, Rpm, AppImage, Msi, Nsis, App };

// "deb", "rpm", "appimage", "msi", "nsis" or "app".
[[nodiscard]] std::string_view bundle_kind_name(BundleKind kind);

// The kind named by a marker text; anything but the five package markers is "app".
[[nodiscard]] BundleKind bundle_kind_from_marker(std::string_view marker);

// The kind that the marker of this executable names.
[[nodiscard]] BundleKind current_bundle_kind();

}  // namespace velmora::updater
