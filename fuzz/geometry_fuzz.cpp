// Reads any bytes as the window-state file; a file that is accepted must be written back as a
// text that reads to the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/window_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = velmora::parse_geometry_file(text);
  if (!records) return 0;
  const auto again = velmora::parse_geometry_file(velmora::format_geometry_file(*records));
  if (!again || *again != *records) std::abort();
  return 0;
}
