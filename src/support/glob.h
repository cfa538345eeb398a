// Glob patterns for window and web-view labels: a pattern matches a whole label.
// "*" matches any run of characters (also none), "?" one character, "[abc]" / "[a-z]" one
// character of the set and "[!abc]" one character outside it; "[*]" matches a literal "*".
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct GlobError {
  std::string message;
  friend bool operator==(const GlobError&, const GlobError&) = default;
};

class GlobPattern {
 public:
  [[nodiscard]] static std::expected<GlobPattern, GlobError> compile(std::string_view text);

  [[nodiscard]] bool matches(std::string_view label) const;
  [[nodiscard]] const std::string& text() const { return text_; }

  friend bool operator==(const GlobPattern& a, const GlobPattern& b) { return a.text_ == b.text_; }

 private:
  struct Token {
    enum class Kind { Literal, AnyOne, AnyRun, Set } kind = Kind::Literal;
    char literal = 0;
    bool negated = false;
    std::vector<std::pair<char, char>> ranges;  // for Set: inclusive ranges
  };

  std::string text_;
  std::vector<Token> tokens_;
};

}  // namespace velmora
