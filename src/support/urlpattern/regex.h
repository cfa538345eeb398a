// The regular expressions of URL pattern components, on PCRE2 in UTF mode with the options
// that bring its syntax close to ECMAScript's with the "u" flag.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {

class Regex {
 public:
  [[nodiscard]] static std::expected<Regex, PatternError> compile(std::string_view pattern,
                                                                  IgnoreCase ignore_case);

  // The capture groups of the first match (index 0: the whole match; an absent entry: the
  // group took no part), or nothing when the text does not match.
  [[nodiscard]] std::optional<std::vector<std::optional<std::string>>> search(
      std::string_view text) const;

 private:
  struct CodeDeleter {
    void operator()(void* code) const;
  };
  std::shared_ptr<void> code_;  // a pcre2_code; read-only after compilation
};

}  // namespace velmora::urlpattern
