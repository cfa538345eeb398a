// URL patterns as the WHATWG URL Pattern Standard defines them: a pattern per URL component,
// built from a constructor string (with an optional base URL) or from a dictionary of
// components, compiled to regular expressions and tested against URLs.
//
// "Bad pattern" and "no match" stay apart: creating a pattern yields an error value for a
// pattern that does not compile; test yields false for a URL that does not match; exec yields
// an empty optional for no match.
#pragma once

#include <array>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.h"

namespace velmora::urlpattern {

// Why a pattern (or an input dictionary) was refused; the message names the cause.
struct PatternError {
  std::string message;
};

// The URLPatternInit dictionary: every member may be absent.
struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  friend bool operator==(const UrlPatternInit&, const UrlPatternInit&) = default;
};

enum class IgnoreCase { No, Yes };

struct UrlPatternOptions {
  IgnoreCase ignore_case = IgnoreCase::No;
};

// One matched component: its input and each named group's value (absent when the group did
// not take part in the match).
struct ComponentResult {
  std::string input;
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  ComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// A compiled component: the pattern string, its regular expression and its group names.
class Component {
 public:
  [[nodiscard]] const std::string& pattern_string() const { return pattern_string_; }
  [[nodiscard]] bool has_regexp_groups() const { return has_regexp_groups_; }

  // Whether input matches the whole component; fills result when given and it matches.
  [[nodiscard]] bool match(std::string_view input, ComponentResult* result) const;

  friend bool operator==(const Component& a, const Component& b) {
    return a.pattern_string_ == b.pattern_string_ && a.regexp_string_ == b.regexp_string_;
  }

 private:
  friend struct ComponentCompiler;
  struct Regex;

  std::string pattern_string_;
  std::string regexp_string_;
  std::vector<std::string> group_names_;
  // Per group: whether an empty capture counts as no capture. An optional group that can only
  // match empty text is skipped by ECMAScript regular expressions, taken by PCRE2.
  std::vector<bool> empty_is_absent_;
  bool has_regexp_groups_ = false;
  std::shared_ptr<const Regex> regex_;  // immutable once compiled; shared by copies
};

// The input of test and exec: a URL string with an optional base, or a dictionary.
class UrlPattern {
 public:
  [[nodiscard]] static std::expected<UrlPattern, PatternError> create(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt,
      UrlPatternOptions options = {});
  [[nodiscard]] static std::expected<UrlPattern, PatternError> create(
      const UrlPatternInit& init, UrlPatternOptions options = {});

  // Whether url matches every component.
  [[nodiscard]] bool test(const Url& url) const;
  // Whether input (parsed against base_url when given) matches; an input that does not parse
  // is no match.
  [[nodiscard]] bool test(std::string_view input,
                          std::optional<std::string_view> base_url = std::nullopt) const;
  // A dictionary input; an error when a base URL is given beside a dictionary.
  [[nodiscard]] std::expected<bool, PatternError> test(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;

  [[nodiscard]] std::optional<UrlPatternResult> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  [[nodiscard]] std::expected<std::optional<UrlPatternResult>, PatternError> exec(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;

  [[nodiscard]] const Component& protocol() const { return protocol_; }
  [[nodiscard]] const Component& username() const { return username_; }
  [[nodiscard]] const Component& password() const { return password_; }
  [[nodiscard]] const Component& hostname() const { return hostname_; }
  [[nodiscard]] const Component& port() const { return port_; }
  [[nodiscard]] const Component& pathname() const { return pathname_; }
  [[nodiscard]] const Component& search() const { return search_; }
  [[nodiscard]] const Component& hash() const { return hash_; }
  [[nodiscard]] bool has_regexp_groups() const;

  friend bool operator==(const UrlPattern&, const UrlPattern&) = default;

 private:
  [[nodiscard]] std::optional<UrlPatternResult> match_components(
      const std::array<std::string, 8>& values) const;

  Component protocol_, username_, password_, hostname_, port_, pathname_, search_, hash_;
};

}  // namespace velmora::urlpattern
