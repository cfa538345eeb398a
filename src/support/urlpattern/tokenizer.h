// The URL pattern tokenizer: splits a pattern text into tokens.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {

enum class TokenType {
  Open,           // "{"
  Close,          // "}"
  Regexp,         // "(...)"
  Name,           // ":name"
  Char,           // any other code point
  EscapedChar,    // "\x"
  OtherModifier,  // "?" or "+"
  Asterisk,       // "*"
  End,
  InvalidChar,  // only under the lenient policy
};

struct Token {
  TokenType type = TokenType::End;
  std::size_t index = 0;  // position in the input, in code points
  std::string value;      // UTF-8
};

enum class TokenizePolicy { Strict, Lenient };

[[nodiscard]] std::expected<std::vector<Token>, PatternError> tokenize(std::u32string_view input,
                                                                       TokenizePolicy policy);

}  // namespace velmora::urlpattern
