// The local page server: answers every request at the shell's own page scheme (the
// LocalOrigin, config::kLocalOrigin) from the asset table, with its content type and, for
// HTML pages, the Content-Security-Policy. Platform-free: the web view layer hands it the
// request's address and sends back the answer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/asset_provider.h"

namespace velmora {

struct LocalResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order they are sent
  std::vector<std::uint8_t> body;
};

// Never refuses: an unknown path gets the start page, and an answer that cannot be put
// together gets status 500 with the error's text. security_policy is the SecurityPolicy text.
[[nodiscard]] LocalResponse serve_local_asset(std::string_view request_url,
                                              const AssetProvider& assets,
                                              std::string_view security_policy);

// The content type for a request path (without its leading "/") and the body sent.
[[nodiscard]] std::string_view local_content_type(std::string_view path,
                                                  std::span<const std::uint8_t> body);

}  // namespace velmora
