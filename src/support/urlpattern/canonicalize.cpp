#include "support/urlpattern/canonicalize.h"

#include <array>
#include <utility>

#include "support/ascii.h"
#include "support/concat.h"
#include "support/url/url.h"

namespace velmora::urlpattern {

namespace {

// A URL to run one component setter on: non-special, so that only the setter's own rules
// apply (the standard's new URL record), except for host names, which are canonicalized as
// host names of special URLs (IDNA, forbidden code points).
constexpr std::string_view kDummyUrl = "fake://dummy.test";
constexpr std::string_view kDummySpecialUrl = "https://dummy.test";

std::unexpected<PatternError> invalid(std::string_view component, std::string_view value) {
  return std::unexpected(
      PatternError{"invalid " + std::string(component) + " \"" + std::string(value) + "\""});
}

std::expected<Url, PatternError> dummy(std::string_view text) {
  auto url = Url::parse(text);
  if (!url) {
    return std::unexpected(PatternError{"the URL parser refused a built-in address"});
  }
  return std::move(*url);
}

// What most canonicalizers share: an empty value stays empty; any other goes through `use` on
// a fresh dummy URL (which runs a setter and reads the component back).
template <typename Use>
std::expected<std::string, PatternError> on_dummy(std::string_view value, std::string_view text,
                                                  Use use) {
  if (value.empty()) {
    return std::string();
  }
  auto url = dummy(text);
  if (!url) {
    return std::unexpected(url.error());
  }
  return use(*url);
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kSpecialSchemes{{
    {"ftp", "21"},
    {"file", ""},
    {"http", "80"},
    {"https", "443"},
    {"ws", "80"},
    {"wss", "443"},
}};

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) {
      return true;
    }
  }
  return false;
}

std::string_view special_scheme_default_port(std::string_view scheme) {
  for (const auto& [name, port] : kSpecialSchemes) {
    if (name == scheme) {
      return port;
    }
  }
  return "";
}

std::expected<std::string, PatternError> canonicalize_protocol(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  auto url = Url::parse(std::string(value) + "://dummy.test");
  if (!url) {
    return invalid("protocol", value);
  }
  return std::string(url->scheme());
}

std::expected<std::string, PatternError> canonicalize_username(std::string_view value) {
  return on_dummy(value, kDummyUrl, [&](Url& url) {
    url.set_username(value);
    return std::string(url.username());
  });
}

std::expected<std::string, PatternError> canonicalize_password(std::string_view value) {
  return on_dummy(value, kDummyUrl, [&](Url& url) {
    url.set_password(value);
    return std::string(url.password());
  });
}

std::expected<std::string, PatternError> canonicalize_hostname(std::string_view value) {
  return on_dummy(value, kDummySpecialUrl,
                  [&](Url& url) -> std::expected<std::string, PatternError> {
                    if (!url.set_hostname(value)) {
                      return invalid("hostname", value);
                    }
                    return url.hostname();
                  });
}

std::expected<std::string, PatternError> canonicalize_ipv6_hostname(std::string_view value) {
  std::string result;
  for (char c : value) {
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return invalid("IPv6 hostname", value);
    }
    result.push_back(ascii_lower(c));
  }
  return result;
}

std::expected<std::string, PatternError> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol) {
  if (value.empty()) {
    return std::string();
  }
  std::optional<Url> url;
  if (protocol && !protocol->empty()) {
    if (auto parsed = Url::parse(std::string(*protocol) + "://dummy.test")) {
      url = std::move(*parsed);
    }
  }
  if (!url) {
    auto parsed = dummy(kDummyUrl);
    if (!parsed) {
      return std::unexpected(parsed.error());
    }
    url = std::move(*parsed);
  }
  if (!url->set_port(value)) {
    return invalid("port", value);
  }
  return url->port();
}

std::expected<std::string, PatternError> canonicalize_pathname(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  const bool leading_slash = value.front() == '/';
  // A relative text gets a throw-away first segment so that the path parser keeps its dots.
  const std::string modified = (leading_slash ? "" : "/-") + std::string(value);
  auto url = dummy(kDummyUrl);
  if (!url) {
    return std::unexpected(url.error());
  }
  if (!url->set_pathname(modified)) {
    return invalid("pathname", value);
  }
  std::string result = url->pathname();
  if (!leading_slash) {
    result = result.size() >= 2 ? result.substr(2) : std::string();
  }
  return result;
}

std::expected<std::string, PatternError> canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) {
    return std::string();
  }
  // "-" first keeps the parser in its opaque-path state whatever value starts with.
  auto url = Url::parse("fake:-" + std::string(value));
  if (!url) {
    return invalid("pathname", value);
  }
  const std::string path = url->pathname();
  return path.empty() ? std::string() : path.substr(1);
}

std::expected<std::string, PatternError> canonicalize_search(std::string_view value) {
  return on_dummy(value, kDummyUrl, [&](Url& url) {
    // The setter drops one leading "?": give it one so that value is taken whole.
    url.set_search(concat("?", value));
    return std::string(url.query().value_or(""));
  });
}

std::expected<std::string, PatternError> canonicalize_hash(std::string_view value) {
  return on_dummy(value, kDummyUrl, [&](Url& url) {
    url.set_hash(concat("#", value));
    return std::string(url.fragment().value_or(""));
  });
}

}  // namespace velmora::urlpattern
