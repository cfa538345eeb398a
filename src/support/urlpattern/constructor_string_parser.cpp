/*
 * Splits a URL pattern constructor text into one pattern text per component, using a state machine
 * over leniently tokenized code points. ConstructorStringParser keeps a cursor (token_index_) and
 * the first token of the current component (component_start_). Each state looks for the delimiter
 * that ends its component. change_state copies the input between those two tokens into the
 * matching UrlPatternInit field, fills defaults for components that were skipped, and steps past
 * the delimiter. rewind goes back to the component start so the same text is read again under
 * another state, once later tokens show where it belongs. Tokens inside "{...}" groups never end a
 * component.
 */
#include "support/urlpattern/constructor_string_parser.h"

#include <optional>

#include "support/urlpattern/canonicalize.h"
#include "support/urlpattern/component_compiler.h"
#include "support/urlpattern/text.h"
#include "support/urlpattern/tokenizer.h"

namespace velmora::urlpattern {

namespace {

// States follow the order of components in the text. Init means no protocol ":" has been seen yet.
// Authority is a stretch that later turns out to be either a username or a hostname. Done ends the
// loop.
enum class State {
  Init,
  Protocol,
  Authority,
  Username,
  Password,
  Hostname,
  Port,
  Pathname,
  Search,
  Hash,
  Done
};

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::u32string input, std::vector<Token> tokens)
      : input_(std::move(input)), tokens_(std::move(tokens)) {}

  std::expected<UrlPatternInit, PatternError> run();

 private:
  // Maps a state to the result field that takes its text. States that collect no text give null,
  // so change_state stores nothing when leaving them.
  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::Protocol:
        return &result_.protocol;
      case State::Username:
        return &result_.username;
      case State::Password:
        return &result_.password;
      case State::Hostname:
        return &result_.hostname;
      case State::Port:
        return &result_.port;
      case State::Pathname:
        return &result_.pathname;
      case State::Search:
        return &result_.search;
      case State::Hash:
        return &result_.hash;
      case State::Init:
      case State::Authority:
      case State::Done:
        break;
    }
    return nullptr;
  }

  // An index past the end gives the last token. This lets lookahead such as
  // next_is_authority_slashes read beyond the current token without its own bounds checks.
  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // Matches only when the token's text equals value and the token is a literal character of some
  // kind. Pattern syntax tokens such as names, regexps and modifiers therefore never split
  // components.
  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    if (token.value != value) {
      return false;
    }
    return token.type == TokenType::Char || token.type == TokenType::EscapedChar ||
           token.type == TokenType::InvalidChar;
  }
  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  // A "?" starts the search when it is a plain character. It also does so when it is a syntax
  // token with nothing before it to modify: at the very start, or after anything other than a
  // name, regexp, group close or asterisk. In "/:id?" the "?" stays the optional modifier of id,
  // while after a character, as in "/a?b", it starts a search.
  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) {
      return true;
    }
    if (tokens_[token_index_].value != "?") {
      return false;
    }
    if (token_index_ == 0) {
      return true;
    }
    const TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::Name || previous == TokenType::Regexp ||
             previous == TokenType::Close || previous == TokenType::Asterisk);
  }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }
  bool is_group_open() const { return tokens_[token_index_].type == TokenType::Open; }
  bool is_group_close() const { return tokens_[token_index_].type == TokenType::Close; }
  bool is_ipv6_open() const { return is_non_special_pattern_char(token_index_, "["); }
  bool is_ipv6_close() const { return is_non_special_pattern_char(token_index_, "]"); }

  // The text runs from the component's first token up to, but not including, the current token.
  // Token index fields are code-point offsets into input_, which is why the slice is taken before
  // converting to UTF-8.
  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return to_utf8(std::u32string_view(input_).substr(start, end - start));
  }
  // Setting token_increment_ to zero stops run from stepping forward, so the next iteration reads
  // the component's first token again under the new state.
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }
  void change_state(State new_state, std::size_t skip);
  std::expected<void, PatternError> compute_protocol_matches_special_scheme();

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  std::ptrdiff_t ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::Init;
};

void ConstructorStringParser::change_state(State new_state, std::size_t skip) {
  if (auto* target = field(state_)) {
    *target = make_component_string();
  }
  const auto in = [](State s, std::initializer_list<State> set) {
    for (State x : set) {
      if (x == s) {
        return true;
      }
    }
    return false;
  };
  if (state_ != State::Init && new_state != State::Done) {
    if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password}) &&
        in(new_state, {State::Port, State::Pathname, State::Search, State::Hash}) &&
        !result_.hostname) {
      result_.hostname = "";
    }
    if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                    State::Hostname, State::Port}) &&
        in(new_state, {State::Search, State::Hash}) && !result_.pathname) {
      result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
    }
    if (in(state_, {State::Protocol, State::Authority, State::Username, State::Password,
                    State::Hostname, State::Port, State::Pathname}) &&
        new_state == State::Hash && !result_.search) {
      result_.search = "";
    }
  }
  state_ = new_state;
  token_index_ += skip;
  component_start_ = token_index_;
  // skip has already moved the cursor onto the new component's first token. Zero keeps run from
  // adding its usual one and passing over that token.
  token_increment_ = 0;
}

// Compiles the protocol text as a pattern, using protocol canonicalization, and sets the flag when
// the compiled component matches a special scheme. A compile error aborts the whole parse.
std::expected<void, PatternError>
ConstructorStringParser::compute_protocol_matches_special_scheme() {
  auto component =
      ComponentCompiler::compile(make_component_string(), canonicalize_protocol, kDefaultOptions);
  if (!component) {
    return std::unexpected(component.error());
  }
  if (ComponentCompiler::matches_special_scheme(*component)) {
    protocol_matches_special_scheme_ = true;
  }
  return {};
}

std::expected<UrlPatternInit, PatternError> ConstructorStringParser::run() {
  while (token_index_ < tokens_.size()) {
    // Each step advances one token by default. rewind and change_state reset this to zero.
    token_increment_ = 1;
    // At End in Init, no protocol ":" was found, so the whole text is relative: it is read again
    // from the start as a hash, search or pathname, chosen by its first token. At End in Authority
    // there was no "@", "/", "?" or "#", so the stretch is a hostname. Otherwise the last
    // component is stored.
    if (tokens_[token_index_].type == TokenType::End) {
      if (state_ == State::Init) {
        rewind();
        if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else {
          change_state(State::Pathname, 0);
        }
        token_index_ += token_increment_;
        continue;
      }
      if (state_ == State::Authority) {
        rewind_and_set_state(State::Hostname);
        token_index_ += token_increment_;
        continue;
      }
      change_state(State::Done, 0);
      break;
    }
    // Groups are counted and their contents passed over, so a "/" or "?" inside "{...}" stays part
    // of the current component. A Close token still reaches the switch, where it matches no
    // delimiter.
    if (is_group_open()) {
      ++group_depth_;
      token_index_ += token_increment_;
      continue;
    }
    if (group_depth_ > 0) {
      if (is_group_close()) {
        --group_depth_;
      } else {
        token_index_ += token_increment_;
        continue;
      }
    }
    switch (state_) {
      case State::Init:
        // The first ":" marks a protocol. rewind makes the Protocol state read it again from the
        // start of the text.
        if (is_protocol_suffix()) {
          rewind_and_set_state(State::Protocol);
        }
        break;
      case State::Protocol:
        if (is_protocol_suffix()) {
          if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
            return std::unexpected(computed.error());
          }
          // "//" after the ":" leads to Authority and skips all three tokens. A special scheme
          // without slashes, as in "https:example.com", still leads to Authority, skipping only
          // the ":". Anything else makes the rest a pathname.
          State next_state = State::Pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::Authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::Authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::Authority:
        // A "@" shows the stretch was user info. A "/", "?" or "#" that comes first shows it was a
        // hostname. Either way it is read again from its start.
        if (is_identity_terminator()) {
          rewind_and_set_state(State::Username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::Hostname);
        }
        break;
      case State::Username:
        if (is_password_prefix()) {
          change_state(State::Password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Password:
        if (is_identity_terminator()) {
          change_state(State::Hostname, 1);
        }
        break;
      case State::Hostname:
        // Bracket depth marks an IPv6 literal so that its ":" characters are not taken as the port
        // prefix. For example, "[::1]:8080" gives hostname "[::1]" and port "8080".
        if (is_ipv6_open()) {
          ++ipv6_bracket_depth_;
        } else if (is_ipv6_close()) {
          --ipv6_bracket_depth_;
        } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
          change_state(State::Port, 1);
        } else if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Port:
        if (is_pathname_start()) {
          change_state(State::Pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Pathname:
        if (is_search_prefix()) {
          change_state(State::Search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Search:
        if (is_hash_prefix()) {
          change_state(State::Hash, 1);
        }
        break;
      case State::Hash:
      case State::Done:
        break;
    }
    token_index_ += token_increment_;
  }
  if (result_.hostname && !result_.port) {
    result_.port = "";
  }
  return std::move(result_);
}

}  // namespace

// Tokenizer errors are returned unchanged. The parser also receives the code points so it can
// slice component texts by token offset.
std::expected<UrlPatternInit, PatternError> parse_constructor_string(std::string_view input) {
  std::u32string code_points = to_code_points(input);
  auto tokens = tokenize(code_points, TokenizePolicy::Lenient);
  if (!tokens) {
    return std::unexpected(tokens.error());
  }
  return ConstructorStringParser(std::move(code_points), std::move(*tokens)).run();
}

}  // namespace velmora::urlpattern
