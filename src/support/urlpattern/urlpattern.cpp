/*
 * Builds and runs URL patterns. create parses a constructor string or takes a dictionary, fills in
 * members from a base URL through process_init, turns each absent component into "*", and compiles
 * all eight components with ComponentCompiler. ComponentCompiler parses the pattern, generates a
 * regular expression and compiles it with PCRE2. Components compile in a fixed order, because the
 * pathname's options depend on whether the compiled protocol matches a special scheme. Matching
 * reduces a URL, a string or a dictionary to eight component strings and runs each component's
 * regex in turn, stopping at the first that fails.
 */
#include "support/urlpattern/urlpattern.h"

#include "support/urlpattern/canonicalize.h"
#include "support/urlpattern/component_compiler.h"
#include "support/urlpattern/constructor_string_parser.h"
#include "support/urlpattern/pattern_parser.h"
#include "support/urlpattern/regex.h"
#include "support/urlpattern/text.h"

namespace velmora::urlpattern {

// The compiled expression; a component holds it through a shared pointer to const, so copies of a
// Component share one compiled regex.
struct Component::Regex {
  urlpattern::Regex regex;
};

bool Component::match(std::string_view input, ComponentResult* result) const {
  // A component without a compiled regex matches nothing.
  if (!regex_) {
    return false;
  }
  auto groups = regex_->regex.search(input);
  if (!groups) {
    return false;
  }
  if (result != nullptr) {
    result->input = std::string(input);
    result->groups.clear();
    // Result group i takes capture i + 1, since capture 0 is the whole match; a name without a
    // capture gets an absent value.
    for (std::size_t i = 0; i < group_names_.size(); ++i) {
      std::optional<std::string> value = i + 1 < groups->size() ? (*groups)[i + 1] : std::nullopt;
      // For an optional part with no prefix or suffix, an empty capture is reported as absent
      // rather than "".
      if (value && value->empty() && i < empty_is_absent_.size() && empty_is_absent_[i]) {
        value.reset();
      }
      result->groups.emplace_back(group_names_[i], std::move(value));
    }
  }
  return true;
}

std::expected<Component, PatternError> ComponentCompiler::compile(std::string_view input,
                                                                  const EncodingCallback& encode,
                                                                  const ParseOptions& options) {
  // Parses with the component's encoding callback, builds the regular expression and group names
  // from the parts, compiles it, and then regenerates the normalized pattern text from the same
  // parts.
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) {
    return std::unexpected(parts.error());
  }
  auto [regexp, names] = generate_regexp_and_names(*parts, options);
  auto regex = urlpattern::Regex::compile(regexp, options.ignore_case);
  if (!regex) {
    return std::unexpected(regex.error());
  }
  Component component;
  component.pattern_string_ = generate_pattern_string(*parts, options);
  component.regexp_string_ = std::move(regexp);
  component.group_names_ = std::move(names);
  // empty_is_absent_ gets one flag per non-fixed-text part, in part order, which match reads by
  // group position.
  for (const Part& part : *parts) {
    if (part.type == PartType::Regexp) {
      component.has_regexp_groups_ = true;
    }
    if (part.type != PartType::FixedText) {
      component.empty_is_absent_.push_back(part.modifier == PartModifier::Optional &&
                                           part.prefix.empty() && part.suffix.empty());
    }
  }
  component.regex_ = std::make_shared<const Component::Regex>(Component::Regex{std::move(*regex)});
  return component;
}

bool ComponentCompiler::matches_special_scheme(const Component& protocol) {
  // A protocol component counts as special when its pattern matches any of the six special
  // schemes; "http{s}?", for example, matches "http".
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (protocol.match(scheme, nullptr)) {
      return true;
    }
  }
  return false;
}

namespace {

enum class InitType { Pattern, Url };

// In a pattern dictionary, text copied from a base URL is escaped so that its characters are
// literal rather than pattern syntax.
std::string process_base_url_string(std::string_view input, InitType type) {
  return type == InitType::Pattern ? escape_pattern_string(input) : std::string(input);
}

// For patterns, "\/" and "{/" also start an absolute path, since there the slash is only escaped
// or grouped.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) {
    return false;
  }
  if (input.front() == '/') {
    return true;
  }
  if (type == InitType::Url || input.size() < 2) {
    return false;
  }
  return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// The protocol, search and hash of a dictionary may come with their delimiter (":", "?", "#").
std::string_view without_prefix(std::string_view text, char c) {
  return text.starts_with(c) ? text.substr(1) : text;
}

std::string_view without_suffix(std::string_view text, char c) {
  return text.ends_with(c) ? text.substr(0, text.size() - 1) : text;
}

// Sets field to value, canonicalized unless it is a pattern; the error when the canonicalizer
// refuses it.
template <typename F>
std::optional<PatternError> set_component(std::optional<std::string>& field, std::string_view value,
                                          InitType type, F canon) {
  // A pattern is stored as given; it is canonicalized later, when its component compiles, through
  // the encoding callback.
  if (type == InitType::Pattern) {
    field = std::string(value);
    return std::nullopt;
  }
  auto canonical = canon(value);
  if (!canonical) {
    return canonical.error();
  }
  field = std::move(*canonical);
  return std::nullopt;
}

// Processes a URL pattern dictionary; every result member starts as "" for a URL input (the
// match's defaults) and absent for a pattern.
std::expected<UrlPatternInit, PatternError> process_init(const UrlPatternInit& init,
                                                         InitType type) {
  UrlPatternInit result;
  if (type == InitType::Url) {
    result = UrlPatternInit{"", "", "", "", "", "", "", "", std::nullopt};
  }
  std::optional<Url> base_url;
  // Base members cascade: each is inherited only when no more significant member is given. A
  // dictionary with a hostname but no pathname, for instance, keeps the base's protocol but none
  // of its hostname, port, path, search or hash.
  if (init.base_url) {
    auto parsed = Url::parse(*init.base_url);
    if (!parsed) {
      return std::unexpected(PatternError{"invalid base URL \"" + *init.base_url + "\""});
    }
    base_url = std::move(*parsed);
    const Url& base = *base_url;
    if (!init.protocol) {
      result.protocol = process_base_url_string(base.scheme(), type);
    }
    // Username and password come from the base only for URL inputs; for a pattern they stay absent
    // and later become "*".
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = process_base_url_string(base.username(), type);
    }
    if (type != InitType::Pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = process_base_url_string(base.password(), type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_base_url_string(base.hostname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      result.port = base.port();
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_base_url_string(base.pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_base_url_string(base.query().value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search &&
        !init.hash) {
      result.hash = process_base_url_string(base.fragment().value_or(""), type);
    }
  }
  if (init.protocol) {
    if (auto error = set_component(result.protocol, without_suffix(*init.protocol, ':'), type,
                                   canonicalize_protocol)) {
      return std::unexpected(std::move(*error));
    }
  }
  if (init.username) {
    if (auto error = set_component(result.username, *init.username, type, canonicalize_username)) {
      return std::unexpected(std::move(*error));
    }
  }
  if (init.password) {
    if (auto error = set_component(result.password, *init.password, type, canonicalize_password)) {
      return std::unexpected(std::move(*error));
    }
  }
  if (init.hostname) {
    if (auto error = set_component(result.hostname, *init.hostname, type, canonicalize_hostname)) {
      return std::unexpected(std::move(*error));
    }
  }
  if (init.port) {
    // The port is canonicalized against the protocol resolved above, so the protocol must be set
    // first; an absent protocol is passed as "".
    const std::string protocol = result.protocol.value_or("");
    if (auto error = set_component(result.port, *init.port, type, [&](std::string_view port) {
          return canonicalize_port(port, protocol);
        })) {
      return std::unexpected(std::move(*error));
    }
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname is joined to the base path up to and including its last slash: base
    // "/a/b" with "c" gives "/a/c". An opaque base path is never joined.
    if (base_url && !base_url->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      const std::string base_path = process_base_url_string(base_url->pathname(), type);
      const std::size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) {
        pathname = base_path.substr(0, slash + 1) + pathname;
      }
    }
    // Only URL inputs are canonicalized here. An empty or special protocol takes the hierarchical
    // path rules; any other takes the opaque ones.
    if (type == InitType::Url) {
      const std::string protocol = result.protocol.value_or("");
      auto value = protocol.empty() || is_special_scheme(protocol)
                       ? canonicalize_pathname(pathname)
                       : canonicalize_opaque_pathname(pathname);
      if (!value) {
        return std::unexpected(value.error());
      }
      pathname = std::move(*value);
    }
    result.pathname = std::move(pathname);
  }
  if (init.search) {
    if (auto error = set_component(result.search, without_prefix(*init.search, '?'), type,
                                   canonicalize_search)) {
      return std::unexpected(std::move(*error));
    }
  }
  if (init.hash) {
    if (auto error =
            set_component(result.hash, without_prefix(*init.hash, '#'), type, canonicalize_hash)) {
      return std::unexpected(std::move(*error));
    }
  }
  return result;
}

bool hostname_pattern_is_ipv6_address(std::string_view input) {
  if (input.size() < 2) {
    return false;
  }
  // The hostname is treated as an IPv6 literal when it starts with '[', either directly or after a
  // '{' or a backslash.
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

}  // namespace

std::expected<UrlPattern, PatternError> UrlPattern::create(std::string_view input,
                                                           std::optional<std::string_view> base_url,
                                                           UrlPatternOptions options) {
  auto init = parse_constructor_string(input);
  if (!init) {
    return std::unexpected(init.error());
  }
  // Without a base URL, the string must give its own protocol.
  if (!base_url && !init->protocol) {
    return std::unexpected(
        PatternError{"a relative pattern \"" + std::string(input) + "\" needs a base URL"});
  }
  if (base_url) {
    init->base_url = std::string(*base_url);
  }
  return create(*init, options);
}

std::expected<UrlPattern, PatternError> UrlPattern::create(const UrlPatternInit& init,
                                                           UrlPatternOptions options) {
  auto processed = process_init(init, InitType::Pattern);
  if (!processed) {
    return std::unexpected(processed.error());
  }
  UrlPatternInit& p = *processed;
  // Each component left absent becomes "*".
  for (auto* member : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname,
                       &p.search, &p.hash}) {
    if (!*member) {
      *member = "*";
    }
  }
  // A special scheme's default port is replaced by "", so "https" with port "443" compiles the
  // same port pattern as "https" with no port.
  if (is_special_scheme(*p.protocol) && *p.port == special_scheme_default_port(*p.protocol)) {
    p.port = "";
  }
  UrlPattern pattern;
  auto compile = [](const std::string& text, const EncodingCallback& encode,
                    const ParseOptions& parse_options,
                    Component& out) -> std::expected<void, PatternError> {
    auto component = ComponentCompiler::compile(text, encode, parse_options);
    if (!component) {
      return std::unexpected(component.error());
    }
    out = std::move(*component);
    return {};
  };
  // Calls canonicalize_port with the value alone and no protocol.
  const EncodingCallback port_callback = [](std::string_view value) {
    return canonicalize_port(value);
  };
  // ignore_case applies only to pathname, search and hash; protocol through port compile with
  // kDefaultOptions or kHostnameOptions unchanged.
  ParseOptions compile_options = kDefaultOptions;
  compile_options.ignore_case = options.ignore_case;
  ParseOptions path_options = kPathnameOptions;
  path_options.ignore_case = options.ignore_case;
  const bool ipv6 = hostname_pattern_is_ipv6_address(*p.hostname);
  // Each step runs only if the previous one succeeded, so the first error is the one returned.
  // Protocol must compile before pathname, because matches_special_scheme reads the compiled
  // protocol.
  std::expected<void, PatternError> step =
      compile(*p.protocol, canonicalize_protocol, kDefaultOptions, pattern.protocol_);
  if (step) step = compile(*p.username, canonicalize_username, kDefaultOptions, pattern.username_);
  if (step) step = compile(*p.password, canonicalize_password, kDefaultOptions, pattern.password_);
  if (step) {
    step = compile(*p.hostname, ipv6 ? canonicalize_ipv6_hostname : canonicalize_hostname,
                   kHostnameOptions, pattern.hostname_);
  }
  if (step) step = compile(*p.port, port_callback, kDefaultOptions, pattern.port_);
  if (step) {
    // A special protocol gives the pathname '/'-delimited segments; any other protocol uses the
    // default options with opaque canonicalizing.
    if (ComponentCompiler::matches_special_scheme(pattern.protocol_)) {
      step = compile(*p.pathname, canonicalize_pathname, path_options, pattern.pathname_);
    } else {
      step = compile(*p.pathname, canonicalize_opaque_pathname, compile_options, pattern.pathname_);
    }
  }
  if (step) step = compile(*p.search, canonicalize_search, compile_options, pattern.search_);
  if (step) step = compile(*p.hash, canonicalize_hash, compile_options, pattern.hash_);
  if (!step) {
    return std::unexpected(step.error());
  }
  return pattern;
}

bool UrlPattern::has_regexp_groups() const {
  for (const Component* c :
       {&protocol_, &username_, &password_, &hostname_, &port_, &pathname_, &search_, &hash_}) {
    if (c->has_regexp_groups()) {
      return true;
    }
  }
  return false;
}

std::optional<UrlPatternResult> UrlPattern::match_components(
    const std::array<std::string, 8>& values) const {
  UrlPatternResult result;
  // The values array must follow the order here: protocol, username, password, hostname, port,
  // pathname, search, hash.
  const std::array<std::pair<const Component*, ComponentResult*>, 8> pairs{{
      {&protocol_, &result.protocol},
      {&username_, &result.username},
      {&password_, &result.password},
      {&hostname_, &result.hostname},
      {&port_, &result.port},
      {&pathname_, &result.pathname},
      {&search_, &result.search},
      {&hash_, &result.hash},
  }};
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // Matching stops at the first component that fails, leaving result unused.
    if (!pairs[i].first->match(values[i], pairs[i].second)) {
      return std::nullopt;
    }
  }
  return result;
}

namespace {

std::array<std::string, 8> url_values(const Url& url) {
  // An absent query or fragment becomes "", so a URL without one is matched as empty text.
  return {std::string(url.scheme()),
          std::string(url.username()),
          std::string(url.password()),
          url.hostname(),
          url.port(),
          url.pathname(),
          std::string(url.query().value_or("")),
          std::string(url.fragment().value_or(""))};
}

}  // namespace

bool UrlPattern::test(const Url& url) const {
  return match_components(url_values(url)).has_value();
}

bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
  // A string that does not parse, alone or against its base, is simply no match.
  return exec(input, base_url).has_value();
}

std::expected<bool, PatternError> UrlPattern::test(const UrlPatternInit& input,
                                                   std::optional<std::string_view> base_url) const {
  auto result = exec(input, base_url);
  if (!result) {
    return std::unexpected(result.error());
  }
  return result->has_value();
}

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
  std::optional<Url> base;
  if (base_url) {
    auto parsed = Url::parse(*base_url);
    // An unparsable base URL gives no match rather than an error.
    if (!parsed) {
      return std::nullopt;
    }
    base = std::move(*parsed);
  }
  auto url = base ? Url::parse(input, *base) : Url::parse(input);
  if (!url) {
    return std::nullopt;
  }
  return match_components(url_values(*url));
}

std::expected<std::optional<UrlPatternResult>, PatternError> UrlPattern::exec(
    const UrlPatternInit& input, std::optional<std::string_view> base_url) const {
  if (base_url) {
    // Unlike the string form, a dictionary input rejects a base URL with an error.
    return std::unexpected(PatternError{"a base URL cannot be given beside a dictionary input"});
  }
  auto applied = process_init(input, InitType::Url);
  if (!applied) {
    return std::optional<UrlPatternResult>();  // an input that does not canonicalize: no match
  }
  // For a URL input every member of the processed dictionary starts as "" and is only ever
  // overwritten, so each dereference below reads a set value.
  const UrlPatternInit& a = *applied;
  return match_components({*a.protocol, *a.username, *a.password, *a.hostname, *a.port, *a.pathname,
                           *a.search, *a.hash});
}

}  // namespace velmora::urlpattern
