// Reads any bytes as an update manifest, and looks up this build's platform entries in a
// manifest that reads.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "updater/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto manifest = velmora::updater::read_update_manifest(text);
  if (!manifest) return 0;
  static_cast<void>(manifest->entry_for("linux-x86_64-app"));
  static_cast<void>(manifest->entry_for("linux-x86_64"));
  static_cast<void>(manifest->version.to_string());
  return 0;
}
