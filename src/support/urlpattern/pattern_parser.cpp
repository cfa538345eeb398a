/*
 * Turns one component pattern text into a list of Parts, then turns such a list back into a
 * regular expression, with group names, or into a pattern text. PatternParser reads strict tokens
 * from left to right. Literal characters pile up in pending_fixed_value_ until a group or the end
 * flushes them, through the encoding callback, into one FixedText part. add_part decides each
 * group's type, name, prefix and suffix. generate_regexp_and_names and generate_pattern_string
 * each walk the parts in order. The second one adds braces and escapes wherever a plain rendering
 * would parse back into different parts.
 */
#include "support/urlpattern/pattern_parser.h"

#include <optional>

#include "support/ascii.h"
#include "support/concat.h"

#include "support/urlpattern/text.h"
#include "support/urlpattern/tokenizer.h"

namespace velmora::urlpattern {

namespace {

// A regexp group whose text equals this is stored as FullWildcard, so "*" and "(.*)" produce the
// same part.
constexpr std::string_view kFullWildcardRegexp = ".*";

// The parser keeps options and the callback by reference, so it must not outlive them.
class PatternParser {
 public:
  PatternParser(std::vector<Token> tokens, const ParseOptions& options,
                const EncodingCallback& encode)
      : tokens_(std::move(tokens)),
        options_(options),
        encode_(encode),
        segment_wildcard_(segment_wildcard_regexp(options)) {}

  std::expected<std::vector<Part>, PatternError> run();

 private:
  // Consumes the current token only if it has the given type. The returned pointers stay valid
  // because tokens_ is never changed after construction.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) {
      return nullptr;
    }
    return &tokens_[index_++];
  }
  const Token* try_consume_modifier() {
    if (const Token* token = try_consume(TokenType::OtherModifier)) {
      return token;
    }
    return try_consume(TokenType::Asterisk);
  }
  // "*" counts as a wildcard only when no name came before it. After a name, as in ":id*", it is
  // left for try_consume_modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
    const Token* token = try_consume(TokenType::Regexp);
    if (name_token == nullptr && token == nullptr) {
      token = try_consume(TokenType::Asterisk);
    }
    return token;
  }
  // Collects literal and escaped characters up to the next other token. It is used for the prefix
  // and suffix text inside a group.
  std::string consume_text() {
    std::string result;
    while (true) {
      const Token* token = try_consume(TokenType::Char);
      if (token == nullptr) {
        token = try_consume(TokenType::EscapedChar);
      }
      if (token == nullptr) {
        break;
      }
      result += token->value;
    }
    return result;
  }
  // The error reports the code-point offset of the offending token, or 0 when past the end.
  std::expected<void, PatternError> consume_required(TokenType type, std::string_view what) {
    if (try_consume(type) == nullptr) {
      const std::size_t at = index_ < tokens_.size() ? tokens_[index_].index : 0;
      return std::unexpected(
          PatternError{"expected " + std::string(what) + " at position " + std::to_string(at)});
    }
    return {};
  }
  // Runs only on non-empty pending text, and clears it only after encoding succeeds. Callers flush
  // before adding any group part, so parts stay in text order.
  std::expected<void, PatternError> maybe_add_part_from_pending_fixed_value() {
    if (pending_fixed_value_.empty()) {
      return {};
    }
    auto encoded = encode_(pending_fixed_value_);
    if (!encoded) {
      return std::unexpected(encoded.error());
    }
    pending_fixed_value_.clear();
    parts_.push_back(
        Part{PartType::FixedText, std::move(*encoded), PartModifier::None, "", "", ""});
    return {};
  }
  std::expected<void, PatternError> add_part(std::string prefix, const Token* name_token,
                                             const Token* regexp_or_wildcard_token,
                                             std::string suffix, const Token* modifier_token);

  std::vector<Token> tokens_;
  const ParseOptions& options_;
  const EncodingCallback& encode_;
  std::string segment_wildcard_;
  std::vector<Part> parts_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

std::expected<void, PatternError> PatternParser::add_part(std::string prefix,
                                                          const Token* name_token,
                                                          const Token* regexp_or_wildcard_token,
                                                          std::string suffix,
                                                          const Token* modifier_token) {
  PartModifier modifier = PartModifier::None;
  if (modifier_token != nullptr) {
    if (modifier_token->value == "?") {
      modifier = PartModifier::Optional;
    } else if (modifier_token->value == "*") {
      modifier = PartModifier::ZeroOrMore;
    } else if (modifier_token->value == "+") {
      modifier = PartModifier::OneOrMore;
    }
  }
  // A group holding only text and no modifier, as in "a{bc}d", simply joins the literal text
  // around it, giving one fixed part "abcd".
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr &&
      modifier == PartModifier::None) {
    pending_fixed_value_ += prefix;
    return {};
  }
  if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
    return added;
  }
  // Text with a modifier, as in "{abc}?", becomes an optional FixedText part. "{}?" adds nothing.
  if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
    if (prefix.empty()) {
      return {};
    }
    auto encoded = encode_(prefix);
    if (!encoded) {
      return std::unexpected(encoded.error());
    }
    parts_.push_back(Part{PartType::FixedText, std::move(*encoded), modifier, "", "", ""});
    return {};
  }
  // With no regexp, the group defaults to the segment wildcard. A value equal to either wildcard
  // is then stored as that type with an empty value. With delimiter "/", both ":id" and
  // ":id([^\/]+?)" give a SegmentWildcard part.
  std::string regexp_value;
  if (regexp_or_wildcard_token == nullptr) {
    regexp_value = segment_wildcard_;
  } else if (regexp_or_wildcard_token->type == TokenType::Asterisk) {
    regexp_value = kFullWildcardRegexp;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  PartType type = PartType::Regexp;
  if (regexp_value == segment_wildcard_) {
    type = PartType::SegmentWildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexp) {
    type = PartType::FullWildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token != nullptr) {
    name = name_token->value;
  } else if (regexp_or_wildcard_token != nullptr) {
    name = std::to_string(next_numeric_name_++);
  }
  for (const Part& part : parts_) {
    if (part.name == name) {
      return std::unexpected(PatternError{"duplicate group name \"" + name + "\""});
    }
  }
  auto encoded_prefix = encode_(prefix);
  if (!encoded_prefix) {
    return std::unexpected(encoded_prefix.error());
  }
  auto encoded_suffix = encode_(suffix);
  if (!encoded_suffix) {
    return std::unexpected(encoded_suffix.error());
  }
  parts_.push_back(Part{type, std::move(regexp_value), modifier, std::move(name),
                        std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return {};
}

std::expected<std::vector<Part>, PatternError> PatternParser::run() {
  while (index_ < tokens_.size()) {
    const Token* char_token = try_consume(TokenType::Char);
    const Token* name_token = try_consume(TokenType::Name);
    const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
      std::string prefix;
      if (char_token != nullptr) {
        prefix = char_token->value;
      }
      // A character just before a name or regexp becomes the part's prefix only if it equals
      // options_.prefix. With prefix "/", "/:id" gives a part with prefix "/", while "-:id" keeps
      // "-" as literal text ahead of the part.
      if (!prefix.empty() && prefix != options_.prefix) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
        return std::unexpected(added.error());
      }
      const Token* modifier_token = try_consume_modifier();
      if (auto added =
              add_part(std::move(prefix), name_token, regexp_or_wildcard_token, "", modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    const Token* fixed_token = char_token;
    if (fixed_token == nullptr) {
      fixed_token = try_consume(TokenType::EscapedChar);
    }
    if (fixed_token != nullptr) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    // A group has the form: text, optional name, optional regexp or wildcard, text, a required
    // "}", then an optional modifier.
    if (try_consume(TokenType::Open) != nullptr) {
      std::string prefix = consume_text();
      const Token* group_name = try_consume(TokenType::Name);
      const Token* group_regexp = try_consume_regexp_or_wildcard(group_name);
      std::string suffix = consume_text();
      if (auto closed = consume_required(TokenType::Close, "\"}\""); !closed) {
        return std::unexpected(closed.error());
      }
      const Token* modifier_token = try_consume_modifier();
      if (auto added = add_part(std::move(prefix), group_name, group_regexp, std::move(suffix),
                                modifier_token);
          !added) {
        return std::unexpected(added.error());
      }
      continue;
    }
    // Any other token is reached only after pending text is flushed, and it must be End. A stray
    // close brace, for example, ends parsing with an error.
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) {
      return std::unexpected(added.error());
    }
    if (auto ended = consume_required(TokenType::End, "the end of the pattern"); !ended) {
      return std::unexpected(ended.error());
    }
  }
  return std::move(parts_);
}

std::string_view modifier_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::Optional:
      return "?";
    case PartModifier::ZeroOrMore:
      return "*";
    case PartModifier::OneOrMore:
      return "+";
    case PartModifier::None:
      break;
  }
  return "";
}

// generate_pattern_string treats names that start with a digit as generated numbers and does not
// write them out.
bool starts_with_ascii_digit(std::string_view text) {
  return !text.empty() && is_ascii_digit(text.front());
}

}  // namespace

namespace {

// input with a "\\" before each of the bytes in special.
std::string escape_bytes(std::string_view input, std::string_view special) {
  std::string result;
  // Works byte by byte. All special characters are ASCII and UTF-8 multi-byte sequences use only
  // bytes of 0x80 and above, so non-ASCII text passes unchanged.
  for (char c : input) {
    if (special.find(c) != std::string_view::npos) {
      result.push_back('\\');
    }
    result.push_back(c);
  }
  return result;
}

}  // namespace

std::string escape_regexp_string(std::string_view input) {
  return escape_bytes(input, ".+*?^${}()[]|/\\");
}

std::string escape_pattern_string(std::string_view input) {
  return escape_bytes(input, "+*?:{}()\\");
}

// A lazy run of one or more characters other than the delimiter: delimiter "/" gives "[^\/]+?".
std::string segment_wildcard_regexp(const ParseOptions& options) {
  return "[^" + escape_regexp_string(options.delimiter) + "]+?";
}

std::expected<std::vector<Part>, PatternError> parse_pattern_string(
    std::string_view input, const ParseOptions& options, const EncodingCallback& encode) {
  auto tokens = tokenize(to_code_points(input), TokenizePolicy::Strict);
  if (!tokens) {
    return std::unexpected(tokens.error());
  }
  return PatternParser(std::move(*tokens), options, encode).run();
}

// The result is anchored with "^" and "$". names receives one entry per non-fixed part, in the
// same order as that part's capture group.
RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts,
                                         const ParseOptions& options) {
  RegexpAndNames out;
  std::string& result = out.regexp;
  result = "^";
  for (const Part& part : parts) {
    const std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + std::string(modifier);
      }
      continue;
    }
    out.names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::SegmentWildcard) {
      regexp_value = segment_wildcard_regexp(options);
    } else if (part.type == PartType::FullWildcard) {
      regexp_value = kFullWildcardRegexp;
    }
    const bool single =
        part.modifier == PartModifier::None || part.modifier == PartModifier::Optional;
    // Repeating parts wrap the modifier inside the capture, so one group captures every
    // repetition: "((?:re)+)".
    if (part.prefix.empty() && part.suffix.empty()) {
      if (single) {
        result += "(" + regexp_value + ")" + std::string(modifier);
      } else {
        result += "((?:" + regexp_value + ")" + std::string(modifier) + ")";
      }
      continue;
    }
    const std::string prefix = escape_regexp_string(part.prefix);
    const std::string suffix = escape_regexp_string(part.suffix);
    if (single) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + std::string(modifier);
      continue;
    }
    // With prefix "/" and delimiter "/", a "+" segment wildcard gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))". This matches "/a/b" and captures "a/b". ZeroOrMore
    // makes the whole group optional.
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix +
              "(?:" + regexp_value + "))*)" + suffix + ")";
    if (part.modifier == PartModifier::ZeroOrMore) {
      result += "?";
    }
  }
  result += "$";
  return out;
}

// Needs_grouping adds braces wherever writing a part plainly would make its prefix, suffix or name
// merge with its neighbours when parsed again.
std::string generate_pattern_string(const std::vector<Part>& parts, const ParseOptions& options) {
  std::string result;
  const char32_t prefix_code_point = first_code_point(options.prefix);
  for (std::size_t index = 0; index < parts.size(); ++index) {
    const Part& part = parts[index];
    const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
    const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
    const std::string_view modifier = modifier_string(part.modifier);
    if (part.type == PartType::FixedText) {
      if (part.modifier == PartModifier::None) {
        result += escape_pattern_string(part.value);
      } else {
        result += concat("{", escape_pattern_string(part.value), "}", modifier);
      }
      continue;
    }
    const bool custom_name = !starts_with_ascii_digit(part.name);
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix);
    // A custom-named segment wildcard with no modifier needs braces when the next text would
    // extend it. A next fixed text starting with a name character would join the name, so ":id"
    // then "x" is written "{:id}x". A next unnamed part's "(...)" would become id's regexp.
    if (!needs_grouping && custom_name && part.type == PartType::SegmentWildcard &&
        part.modifier == PartModifier::None && next != nullptr && next->prefix.empty() &&
        next->suffix.empty()) {
      if (next->type == PartType::FixedText) {
        needs_grouping =
            is_valid_name_code_point(first_code_point(next->value), NamePosition::Later);
      } else {
        needs_grouping = starts_with_ascii_digit(next->name);
      }
    }
    // If the previous fixed text ends with the prefix character, a part without a prefix would
    // take that character as its prefix when parsed again. With prefix "/", literal "a/" before
    // ":id" is therefore written "a/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
        previous->type == PartType::FixedText && !options.prefix.empty() &&
        last_code_point(previous->value) == prefix_code_point) {
      needs_grouping = true;
    }
    if (needs_grouping) {
      result += "{";
    }
    result += escape_pattern_string(part.prefix);
    if (custom_name) {
      result += ":" + part.name;
    }
    if (part.type == PartType::Regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::SegmentWildcard && !custom_name) {
      result += "(" + segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::FullWildcard) {
      // A bare "*" directly after an unmodified group would be read as that group's modifier. In
      // that case the wildcard is written "(.*)" instead.
      if (!custom_name &&
          (previous == nullptr || previous->type == PartType::FixedText ||
           previous->modifier != PartModifier::None || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(kFullWildcardRegexp) + ")";
      }
    }
    // A backslash stops a suffix that starts with a name character from joining the name: suffix
    // "x" after ":id" is written "{:id\x}".
    if (part.type == PartType::SegmentWildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), NamePosition::Later)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) {
      result += "}";
    }
    result += modifier;
  }
  return result;
}

}  // namespace velmora::urlpattern
