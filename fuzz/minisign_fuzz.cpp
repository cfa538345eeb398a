// The minisign public key and signature, read from their Base64 texts. The first byte chooses
// the layer: the rest is either the Base64 text itself, or the decoded file text, which is
// wrapped in Base64 here so that the line readers behind the decoder are reached. Strict Base64
// that decodes must encode back to the same text.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/minisign.h"

namespace {

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace minisign = velmora::updater::minisign;
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::string text = (data[0] & 1) != 0 ? to_base64(rest) : std::string(rest);
  if (const auto decoded = minisign::decode_base64(text)) {
    const std::string_view bytes(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    if (to_base64(bytes) != text) std::abort();
  }
  static_cast<void>(minisign::parse_public_key(text));
  static_cast<void>(minisign::parse_signature(text));
  return 0;
}
