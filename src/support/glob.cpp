/*
 * Compiles a shell-style glob into tokens and matches labels against it: "*" matches any run, "?"
 * any one byte, "[...]" a set of bytes or ranges ("!" negates it), and every other character,
 * including a backslash, is literal. Compiling collapses runs of stars and refuses descending
 * ranges and unclosed sets. Matching walks label and tokens together and, on a mismatch, goes back
 * to the latest star and lets it take one more byte. Byte comparisons are unsigned.
 */
#include "support/glob.h"

namespace velmora {

std::expected<GlobPattern, GlobError> GlobPattern::compile(std::string_view text) {
  GlobPattern pattern;
  pattern.text_ = std::string(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Token token;
    if (c == '*') {
      token.kind = Token::Kind::AnyRun;
      // A run of stars is one star: consecutive stars match the same texts.
      if (!pattern.tokens_.empty() && pattern.tokens_.back().kind == Token::Kind::AnyRun) {
        continue;
      }
    } else if (c == '?') {
      token.kind = Token::Kind::AnyOne;
    } else if (c == '[') {
      token.kind = Token::Kind::Set;
      std::size_t j = i + 1;
      if (j < text.size() && text[j] == '!') {
        token.negated = true;
        ++j;
      }
      // A "]" right after the opening (or after "!") belongs to the set.
      const std::size_t first = j;
      while (j < text.size() && (text[j] != ']' || j == first)) {
        char low = text[j];
        char high = low;
        // A "-" followed by "]" is a plain member: "[a-]" holds "a" and "-".
        if (j + 2 < text.size() && text[j + 1] == '-' && text[j + 2] != ']') {
          high = text[j + 2];
          if (static_cast<unsigned char>(high) < static_cast<unsigned char>(low)) {
            return std::unexpected(
                GlobError{"invalid range in glob pattern \"" + pattern.text_ + "\""});
          }
          j += 2;
        }
        token.ranges.emplace_back(low, high);
        ++j;
      }
      // The text ended before a closing "]", so the set is unclosed; "[!]" also ends here, its "]"
      // being a member.
      if (j >= text.size()) {
        return std::unexpected(
            GlobError{"unclosed character set in glob pattern \"" + pattern.text_ + "\""});
      }
      // The loop's increment then steps past the "]".
      i = j;
    } else {
      token.literal = c;
    }
    pattern.tokens_.push_back(std::move(token));
  }
  return pattern;
}

// Example: "a*c" against "abc": "a" matches, the star records label position 1, "b" fails against
// "c", so the star takes "b" and "c" matches; all tokens are used, so it matches.
bool GlobPattern::matches(std::string_view label) const {
  // Iterative matching with one back-track point for the last star: linear in practice and
  // never worse than quadratic.
  std::size_t t = 0;
  std::size_t s = 0;
  std::size_t star_token = std::string::npos;
  std::size_t star_text = 0;
  auto one = [&](const Token& token, char c) {
    switch (token.kind) {
      case Token::Kind::Literal:
        return token.literal == c;
      case Token::Kind::AnyOne:
        return true;
      case Token::Kind::Set: {
        bool in = false;
        for (const auto& [low, high] : token.ranges) {
          const auto u = static_cast<unsigned char>(c);
          if (u >= static_cast<unsigned char>(low) && u <= static_cast<unsigned char>(high)) {
            in = true;
            break;
          }
        }
        return in != token.negated;
      }
      case Token::Kind::AnyRun:
        break;
    }
    return false;
  };
  while (s < label.size()) {
    if (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
      star_token = t++;
      star_text = s;
    } else if (t < tokens_.size() && one(tokens_[t], label[s])) {
      ++t;
      ++s;
    } else if (star_token != std::string::npos) {
      t = star_token + 1;
      s = ++star_text;
    } else {
      return false;
    }
  }
  // Trailing stars match the empty rest; an empty label therefore matches only a pattern made of
  // stars, or an empty one.
  while (t < tokens_.size() && tokens_[t].kind == Token::Kind::AnyRun) {
    ++t;
  }
  return t == tokens_.size();
}

}  // namespace velmora
