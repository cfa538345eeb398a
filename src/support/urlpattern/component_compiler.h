// Compiles one component pattern text (internal to the URL pattern module).
#pragma once

#include <expected>
#include <string_view>

#include "support/urlpattern/pattern_parser.h"
#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {

struct ComponentCompiler {
  [[nodiscard]] static std::expected<Component, PatternError> compile(
      std::string_view input, const EncodingCallback& encode, const ParseOptions& options);
  // Whether the protocol component matches any special scheme.
  [[nodiscard]] static bool matches_special_scheme(const Component& protocol);
};

}  // namespace velmora::urlpattern
