/*
 * Turns a request address into an asset key, reads and decodes that asset, and builds the
 * response. HTML assets get their nonces filled in and a Content-Security-Policy header from
 * apply_page_policy. Every successful response carries the local origin as
 * Access-Control-Allow-Origin and a content type chosen from the request path and body. A missing
 * start page, a decoding failure or a nonce failure becomes a 500 plain-text response instead.
 */
#include "context/local_serving.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <expected>
#include <optional>

#include "config/build_config.h"
#include "context/assets/page_policy.h"
#include "support/ascii.h"
#include "support/percent_decode.h"
#include "support/utf8.h"

namespace velmora {
namespace {

// Steps 1 to 5: the request's address to the path looked up, without a leading "/".
std::string request_path(std::string_view url) {
  // Query and fragment are cut first, so "<origin>/docs/?x=1" becomes "<origin>/docs/", then
  // "docs" once the origin, trailing slash and leading slash are gone.
  url = url.substr(0, url.find_first_of("?#"));
  std::string_view path;
  // An address that is exactly the origin, or not under it, leaves the path empty, which falls to
  // index.html below.
  if (url.size() > config::kLocalOrigin.size() && url.starts_with(config::kLocalOrigin)) {
    path = url.substr(config::kLocalOrigin.size());
  }
  if (path.ends_with('/')) {
    path.remove_suffix(1);
  }
  // Percent-decoding happens after the slash trimming, so an encoded slash at the end survives as
  // part of the name.
  std::string decoded = utf8_lossy(percent_decode(path));
  if (decoded.empty()) {
    return "index.html";
  }
  if (decoded.front() == '/') {
    decoded.erase(0, 1);
  }
  return decoded;
}

std::string as_key(const std::string& name) { return name.starts_with('/') ? name : "/" + name; }

// Step 6: the path, then with ".html", then with "/index.html", then the start page.
std::optional<std::string> find_key(const std::string& path, const AssetProvider& assets) {
  // E.g. path "docs" tries /docs, /docs.html, /docs/index.html and finally /index.html; nullopt
  // comes only when even the start page is absent.
  const std::vector<StoredAsset> stored = assets.list_assets();
  const std::array<std::string, 4> names = {path, path + ".html", path + "/index.html",
                                            "index.html"};
  for (const std::string& name : names) {
    const std::string key = as_key(name);
    if (std::ranges::any_of(stored, [&](const StoredAsset& a) { return a.key == key; })) {
      return key;
    }
  }
  return std::nullopt;
}

struct Signature {
  std::string_view leading;
  std::string_view type;
};

// Recognised by their leading bytes, tried in order.
constexpr std::array kSignatures = {
    Signature{{"wOF2\x00\x01\x00\x00", 8}, "application/font-woff"},
    Signature{{"wOFF\x00\x01\x00\x00", 8}, "application/font-woff"},
    Signature{{"\x89PNG\r\n\x1a\n", 8}, "image/png"},
    Signature{{"\xff\xd8\xff", 3}, "image/jpeg"},
    Signature{"GIF87a", "image/gif"},
    Signature{"GIF89a", "image/gif"},
    Signature{"%PDF-", "application/pdf"},
};

// Error answers keep the same Access-Control-Allow-Origin as normal ones and send the message as
// plain text.
LocalResponse failure(std::string_view message) {
  LocalResponse response;
  response.status = 500;
  response.headers = {{"Access-Control-Allow-Origin", std::string(config::kLocalOrigin)},
                      {"Content-Type", "text/plain"}};
  response.body.assign(message.begin(), message.end());
  return response;
}

}  // namespace

std::string_view local_content_type(std::string_view path, std::span<const std::uint8_t> body) {
  const auto dot = path.rfind('.');
  // A path with no dot is taken whole as its extension, so "about" is compared as "about".
  const std::string extension =
      ascii_lower(dot == std::string_view::npos ? path : path.substr(dot + 1));
  struct Extension {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr std::array kFirst = {
      Extension{"css", "text/css"},          Extension{"less", "text/css"},
      Extension{"sass", "text/css"},         Extension{"styl", "text/css"},
      Extension{"csv", "text/csv"},          Extension{"html", "text/html"},
      Extension{"js", "text/javascript"},    Extension{"mjs", "text/javascript"},
      Extension{"json", "application/json"}, Extension{"jsonld", "application/ld+json"},
      Extension{"svg", "image/svg+xml"},     Extension{"txt", "text/plain"},
  };
  static constexpr std::array kSecond = {
      Extension{"ico", "image/vnd.microsoft.icon"},
      Extension{"mp4", "video/mp4"},
      Extension{"rtf", "application/rtf"},
      Extension{"bin", "application/octet-stream"},
  };
  // A known text extension wins outright, then the body's leading bytes, then the second extension
  // list, then text/html; e.g. "logo.PNG" with a PNG body gives image/png, and "favicon.ico"
  // without a listed signature gives image/vnd.microsoft.icon.
  for (const Extension& e : kFirst) {
    if (e.extension == extension) return e.type;
  }
  const std::string_view leading(reinterpret_cast<const char*>(body.data()), body.size());
  for (const Signature& s : kSignatures) {
    if (leading.starts_with(s.leading) && s.type != "text/plain") return s.type;
  }
  for (const Extension& e : kSecond) {
    if (e.extension == extension) return e.type;
  }
  return "text/html";
}

LocalResponse serve_local_asset(std::string_view request_url, const AssetProvider& assets,
                                std::string_view security_policy) {
  const std::string path = request_path(request_url);
  const std::optional<std::string> key = find_key(path, assets);
  if (!key) {
    return failure("the asset table has no start page");
  }
  std::optional<std::vector<std::uint8_t>> bytes = assets.lookup_asset(*key);
  if (!bytes) {
    return failure("the stored file " + *key + " cannot be decoded");
  }

  LocalResponse response;
  std::optional<std::string> policy;
  // Only .html keys get nonces and a policy; their bytes are read as UTF-8 with invalid sequences
  // replaced before the placeholders are swapped.
  if (key->ends_with(".html")) {
    std::string text = utf8_lossy({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    std::expected<std::string, std::string> built =
        apply_page_policy(text, security_policy, assets.asset_csp_hashes(*key));
    if (!built) {
      return failure(built.error());
    }
    policy = std::move(*built);
    response.body.assign(text.begin(), text.end());
  } else {
    response.body = std::move(*bytes);
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(config::kLocalOrigin));
  // The type comes from the request path, not the key found: a request for "docs" served from
  // /docs.html matches no extension and ends as text/html unless its body matches a signature.
  response.headers.emplace_back("Content-Type",
                                std::string(local_content_type(path, response.body)));
  if (policy) {
    response.headers.emplace_back("Content-Security-Policy", std::move(*policy));
  }
  return response;
}

}  // namespace velmora
