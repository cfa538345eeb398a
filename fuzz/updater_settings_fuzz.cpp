// Reads any bytes as the updater settings, and checks the endpoints of settings that read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context/updater_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto settings = velmora::read_updater_settings(text);
  if (settings) static_cast<void>(velmora::check_updater_endpoints(*settings));
  return 0;
}
