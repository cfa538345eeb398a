// Splits a URL pattern constructor text ("https://*.example.com/:id") into component pattern
// texts.
#pragma once

#include <expected>
#include <string_view>

#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {

[[nodiscard]] std::expected<UrlPatternInit, PatternError> parse_constructor_string(
    std::string_view input);

}  // namespace velmora::urlpattern
