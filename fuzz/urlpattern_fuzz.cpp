// A URL pattern and an address, split at the first line feed: the pattern is compiled as the
// access grants compile theirs and as given, and tested against the address.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "context/access_grants.h"
#include "support/urlpattern/urlpattern.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\n');
  const std::string_view pattern_text = input.substr(0, split);
  const std::string_view address =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  if (const auto origin = velmora::compile_remote_origin(pattern_text)) {
    if (const auto* remote = std::get_if<velmora::GrantOrigin::Remote>(&origin->value)) {
      static_cast<void>(remote->pattern.test(address));
    }
  }
  if (const auto pattern = velmora::urlpattern::UrlPattern::create(pattern_text)) {
    static_cast<void>(pattern->test(address));
    static_cast<void>(pattern->exec(address));
  }
  return 0;
}
