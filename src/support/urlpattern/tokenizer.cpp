/*
 * Splits a pattern, given as code points, into tokens in one forward pass. Each iteration reads
 * the code point at index_, picks a token type and calls add_token, which records the token at
 * index_ and moves index_ past what was consumed. next_index_ and code_point_ form a cursor that
 * the name and regexp-group sub-scans advance on their own before the token is added. Under the
 * strict policy errors end the run; under the lenient one they become InvalidChar tokens. A
 * finished run ends with an End token.
 */
#include "support/urlpattern/tokenizer.h"

#include "support/urlpattern/text.h"

namespace velmora::urlpattern {

namespace {

class Tokenizer {
 public:
  Tokenizer(std::u32string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  std::expected<std::vector<Token>, PatternError> run();

 private:
  // Reads the code point at next_index_ and advances it; callers keep next_index_ below the input
  // size.
  void get_next_code_point() { code_point_ = input_[next_index_++]; }
  void seek_and_get_next_code_point(std::size_t index) {
    next_index_ = index;
    get_next_code_point();
  }
  // The token's index is always index_, where the token starts, while its value may be a
  // sub-range: a name's value omits the colon.
  void add_token(TokenType type, std::size_t next_position, std::size_t value_position,
                 std::size_t value_length) {
    tokens_.push_back(Token{type, index_, to_utf8(input_.substr(value_position, value_length))});
    index_ = next_position;
  }
  void add_token_with_default_length(TokenType type, std::size_t next_position,
                                     std::size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_with_default_position_and_length(TokenType type) {
    add_token_with_default_length(type, next_index_, index_);
  }
  // False when the policy is strict: the caller returns the error.
  bool process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
    if (policy_ == TokenizePolicy::Strict) {
      return false;
    }
    // The range from value_position up to next_position becomes one InvalidChar token, and
    // scanning resumes after it.
    add_token_with_default_length(TokenType::InvalidChar, next_position, value_position);
    return true;
  }
  std::unexpected<PatternError> error(std::string_view what) const {
    return std::unexpected(PatternError{std::string(what) + " at position " +
                                        std::to_string(index_) + " in pattern \"" +
                                        to_utf8(input_) + "\""});
  }

  std::u32string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
};

bool is_ascii(char32_t c) { return c < 0x80; }

std::expected<std::vector<Token>, PatternError> Tokenizer::run() {
  const std::size_t length = input_.size();
  // Each branch that continues has added a token ending past index_, so the loop always advances.
  while (index_ < length) {
    seek_and_get_next_code_point(index_);
    if (code_point_ == U'*') {
      add_token_with_default_position_and_length(TokenType::Asterisk);
      continue;
    }
    if (code_point_ == U'+' || code_point_ == U'?') {
      add_token_with_default_position_and_length(TokenType::OtherModifier);
      continue;
    }
    if (code_point_ == U'\\') {
      // A backslash as the last code point escapes nothing.
      if (index_ == length - 1) {
        if (!process_tokenizing_error(next_index_, index_)) {
          return error("a trailing escape character");
        }
        continue;
      }
      // The value is the escaped code point alone, while the token's index still points at the
      // backslash.
      const std::size_t escaped_index = next_index_;
      get_next_code_point();
      add_token_with_default_length(TokenType::EscapedChar, next_index_, escaped_index);
      continue;
    }
    if (code_point_ == U'{') {
      add_token_with_default_position_and_length(TokenType::Open);
      continue;
    }
    if (code_point_ == U'}') {
      add_token_with_default_position_and_length(TokenType::Close);
      continue;
    }
    if (code_point_ == U':') {
      // The name runs from after the colon while code points pass the identifier test, with the
      // first checked as a start character. For ":id-x" the name is "id", and the hyphen is
      // tokenized next.
      std::size_t name_position = next_index_;
      const std::size_t name_start = name_position;
      while (name_position < length) {
        seek_and_get_next_code_point(name_position);
        const auto position =
            name_position == name_start ? NamePosition::First : NamePosition::Later;
        if (!is_valid_name_code_point(code_point_, position)) {
          break;
        }
        name_position = next_index_;
      }
      // An empty name, as in ":" alone or ":1", is an error; the lenient policy turns only the
      // colon into InvalidChar.
      if (name_position <= name_start) {
        if (!process_tokenizing_error(name_start, index_)) {
          return error("a missing group name");
        }
        continue;
      }
      add_token_with_default_length(TokenType::Name, name_position, name_start);
      continue;
    }
    if (code_point_ == U'(') {
      // Scans to the matching ')' with a depth count. Only "(?" groups may nest, all text must be
      // ASCII, and escapes are taken in pairs so that "\)" does not close the group.
      std::size_t depth = 1;
      std::size_t regexp_position = next_index_;
      const std::size_t regexp_start = regexp_position;
      bool failed = false;
      std::string_view why;
      while (regexp_position < length) {
        seek_and_get_next_code_point(regexp_position);
        if (!is_ascii(code_point_)) {
          why = "a non-ASCII character in a regular expression group";
          failed = true;
          break;
        }
        // The group itself may not open with '?'.
        if (regexp_position == regexp_start && code_point_ == U'?') {
          why = "a regular expression group that starts with \"?\"";
          failed = true;
          break;
        }
        if (code_point_ == U'\\') {
          if (regexp_position == length - 1) {
            why = "a trailing escape character in a regular expression group";
            failed = true;
            break;
          }
          get_next_code_point();
          if (!is_ascii(code_point_)) {
            why = "a non-ASCII character in a regular expression group";
            failed = true;
            break;
          }
          // The escaped code point is consumed as well, so regexp_position jumps past both.
          regexp_position = next_index_;
          continue;
        }
        if (code_point_ == U')') {
          --depth;
          if (depth == 0) {
            regexp_position = next_index_;
            break;
          }
        } else if (code_point_ == U'(') {
          ++depth;
          // A '(' as the last code point cannot be followed by '?' and leaves the group unclosed.
          if (regexp_position == length - 1) {
            why = "an unclosed regular expression group";
            failed = true;
            break;
          }
          // Peeks one code point past the '(' and then rewinds next_index_, so the '?' is scanned
          // again as ordinary content.
          const std::size_t temporary_position = next_index_;
          get_next_code_point();
          if (code_point_ != U'?') {
            why = "a capturing group inside a regular expression group";
            failed = true;
            break;
          }
          next_index_ = temporary_position;
        }
        regexp_position = next_index_;
      }
      if (failed) {
        // Because next_position is regexp_start, the lenient policy turns only the '(' into
        // InvalidChar, and the group's contents are tokenized again from there.
        if (!process_tokenizing_error(regexp_start, index_)) {
          return error(why);
        }
        continue;
      }
      if (depth != 0) {
        if (!process_tokenizing_error(regexp_start, index_)) {
          return error("an unclosed regular expression group");
        }
        continue;
      }
      // regexp_position is past the closing ')', hence the extra 1: for "(ab)" at 0, start is 1,
      // position is 4 and length is 2.
      const std::size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (!process_tokenizing_error(regexp_start, index_)) {
          return error("an empty regular expression group");
        }
        continue;
      }
      // The value excludes both parentheses, and index_ moves past the ')'.
      add_token(TokenType::Regexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    add_token_with_default_position_and_length(TokenType::Char);
  }
  // index_ equals the input length here, so the End token's value is empty.
  add_token_with_default_length(TokenType::End, index_, index_);
  return std::move(tokens_);
}

}  // namespace

std::expected<std::vector<Token>, PatternError> tokenize(std::u32string_view input,
                                                         TokenizePolicy policy) {
  // A fresh Tokenizer per call keeps its state and its view of the input for this one run only.
  return Tokenizer(input, policy).run();
}

}  // namespace velmora::urlpattern
