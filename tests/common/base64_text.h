// Standard Base64 with padding, the encoding of minisign's key and signature files, for tests
// and benchmarks that hand such files to the updater.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

namespace velmora::testing {

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace velmora::testing
