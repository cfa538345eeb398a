// Parses any bytes as a URL; a URL that parses must serialize to an href that parses again to
// the same href, and whose getters do not fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto url = velmora::Url::parse(input);
  if (!url) return 0;
  const auto again = velmora::Url::parse(url->href());
  if (!again || again->href() != url->href()) std::abort();
  // The getters read the offsets; the sanitizers catch a wrong one.
  static_cast<void>(url->origin());
  static_cast<void>(url->host());
  static_cast<void>(url->pathname());
  static_cast<void>(url->search());
  static_cast<void>(url->hash());
  // Relative to itself (exercised only: a base may turn an input into another URL), and the
  // setters the URL policy's rewrite uses.
  if (const auto relative = velmora::Url::parse(input, *url)) {
    const auto reparsed = velmora::Url::parse(relative->href());
    if (!reparsed || reparsed->href() != relative->href()) std::abort();
  }
  velmora::Url copy = *url;
  static_cast<void>(copy.set_protocol("https"));
  static_cast<void>(copy.set_hostname("app.example.com"));
  static_cast<void>(copy.set_port(""));
  static_cast<void>(copy.set_username(""));
  static_cast<void>(copy.set_password(""));
  const auto reparsed = velmora::Url::parse(copy.href());
  if (!reparsed || reparsed->href() != copy.href()) std::abort();
  return 0;
}
