// Conformance of the URL pattern module with the web-platform-tests data
// (urlpatterntestdata.json): every entry whose pattern is a string or a dictionary of
// components, checked as the data's own harness checks it: the compiled component patterns,
// test() and exec() with their groups.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

#include "support/ascii.h"
#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {
namespace {

using nlohmann::json;

// Entries that fail by design, with the reason, named by their own pattern and inputs (as
// compact JSON with sorted keys) so that entries added to or moved in the data file keep their
// verdicts. Any other failure fails the test, and so do a listed entry that passes and one that
// the data no longer holds.
struct ExpectedFailure {
  // The entry's "pattern" array as compact JSON text, compared as a string with the dump of the
  // entry.
  std::string_view pattern;
  // The entry's "inputs" array in the same form, or "" for an entry with no inputs.
  std::string_view inputs;
  std::string_view reason;
};
constexpr std::string_view kVFlagSets =
    "class set operations of the \"v\" flag are not supported by the regular expressions";
constexpr ExpectedFailure kExpectedFailures[] = {
    {R"j([{"baseURL":"https://example.com","pathname":""}])j",
     R"j([{"baseURL":"https://example.com","pathname":"/"}])j",
     "the data inherits the base URL's search under an empty pathname; the standard's steps, "
     "as built, take any given pathname (empty too) as given"},
    {R"j([{"pathname":"/([[a-z]--a])"}])j", R"j([{"pathname":"/a"}])j", kVFlagSets},
    {R"j([{"pathname":"/([[a-z]--a])"}])j", R"j([{"pathname":"/z"}])j", kVFlagSets},
    {R"j([{"pathname":"/([\\d&&[0-1]])"}])j", R"j([{"pathname":"/0"}])j", kVFlagSets},
    {R"j([{"pathname":"/([\\d&&[0-1]])"}])j", R"j([{"pathname":"/3"}])j", kVFlagSets},
};

// The listed failure that entry is, if any.
const ExpectedFailure* find_expected_failure(const json& entry) {
  // nlohmann's default object type keeps its keys sorted, so this text does not depend on the key
  // order in the file.
  const std::string pattern = entry.at("pattern").dump();
  const std::string inputs = entry.contains("inputs") ? entry.at("inputs").dump() : "";
  for (const auto& known : kExpectedFailures) {
    if (known.pattern == pattern && known.inputs == inputs) return &known;
  }
  return nullptr;
}

// The whole file is read into memory first, because the escapes must be rewritten before the JSON
// parser sees them.
std::optional<json> load(const std::string& file) {
  const auto path = std::filesystem::path(VELMORA_WPT_DATA_DIR) / file;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  // The data holds lone UTF-16 surrogate escapes, which JSON parsers of UTF-8 refuse: they
  // become U+FFFD, as a browser's string-to-URL conversion makes them.
  auto is_escape = [&](std::size_t i, char lo, char hi) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
    const char c = ascii_lower(text[i + 2]);
    const char d = ascii_lower(text[i + 3]);
    return c == 'd' && d >= lo && d <= hi;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escaped backslash is copied as a pair and skipped whole. This stops a literal backslash
    // followed by "ud800" from being read as an escape.
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      out += "\\\\";
      ++i;
      continue;
    }
    // A high surrogate directly followed by a low one is a valid pair and is copied as its 12
    // characters. A high surrogate alone becomes U+FFFD. The i += 5 plus the loop's ++i consumes
    // the six characters of one escape.
    if (is_escape(i, '8', 'b')) {
      if (is_escape(i + 6, 'c', 'f')) {
        out += text.substr(i, 12);
        i += 11;
      } else {
        out += "\\ufffd";
        i += 5;
      }
      continue;
    }
    // A low surrogate that follows no high one also becomes U+FFFD.
    if (is_escape(i, 'c', 'f')) {
      out += "\\ufffd";
      i += 5;
      continue;
    }
    out.push_back(text[i]);
  }
  // Errors left after the rewrite give nullopt, just as a missing file does.
  try {
    return json::parse(out);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// Only keys present in j are set. An absent key stays nullopt, which is distinct from an empty
// string. A non-string value throws json::exception, which the test reports as an unreadable
// entry.
UrlPatternInit to_init(const json& j) {
  UrlPatternInit init;
  const std::pair<const char*, std::optional<std::string>*> members[] = {
      {"protocol", &init.protocol}, {"username", &init.username}, {"password", &init.password},
      {"hostname", &init.hostname}, {"port", &init.port},         {"pathname", &init.pathname},
      {"search", &init.search},     {"hash", &init.hash},         {"baseURL", &init.base_url}};
  for (const auto& [key, member] : members) {
    if (j.contains(key)) *member = j.at(key).get<std::string>();
  }
  return init;
}

// A dictionary in the place of the base URL is turned into text as a script engine does.
std::string base_text(const json& j) {
  return j.is_string() ? j.get<std::string>() : std::string("[object Object]");
}

// Only ignoreCase is read. A non-object or a missing key keeps the default options.
UrlPatternOptions to_options(const json& j) {
  UrlPatternOptions options;
  if (j.is_object() && j.value("ignoreCase", false)) options.ignore_case = IgnoreCase::Yes;
  return options;
}

constexpr const char* kComponents[] = {"protocol", "username", "password", "hostname",
                                       "port",     "pathname", "search",   "hash"};

// Any name not matched falls through to hash. Callers pass only names from kComponents.
const Component& component(const UrlPattern& p, std::string_view name) {
  if (name == "protocol") return p.protocol();
  if (name == "username") return p.username();
  if (name == "password") return p.password();
  if (name == "hostname") return p.hostname();
  if (name == "port") return p.port();
  if (name == "pathname") return p.pathname();
  if (name == "search") return p.search();
  return p.hash();
}

const ComponentResult& component(const UrlPatternResult& r, std::string_view name) {
  if (name == "protocol") return r.protocol;
  if (name == "username") return r.username;
  if (name == "password") return r.password;
  if (name == "hostname") return r.hostname;
  if (name == "port") return r.port;
  if (name == "pathname") return r.pathname;
  if (name == "search") return r.search;
  return r.hash;
}

// The getters of a parsed URL, as the harness reads a base URL's components.
std::string base_component(const Url& url, std::string_view name) {
  // The protocol comes from scheme(). An absent query or fragment reads as "". Username, password
  // and unknown names give "", but expected_pattern never asks for the first two.
  if (name == "protocol") return std::string(url.scheme());
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return std::string(url.query().value_or(""));
  if (name == "hash") return std::string(url.fragment().value_or(""));
  return "";
}

// Whether component appears in the string array under key. If the entry has no such key, the
// answer is false.
bool listed(const json& entry, std::string_view key, std::string_view component) {
  if (!entry.contains(key)) return false;
  for (const auto& c : entry.at(key)) {
    if (c.get<std::string>() == component) return true;
  }
  return false;
}

std::expected<UrlPattern, PatternError> create(const json& args) {
  if (args.empty()) return UrlPattern::create(UrlPatternInit{});
  if (args[0].is_object()) {
    if (args.size() >= 2 && args[1].is_string()) {
      return std::unexpected(PatternError{"a base URL beside a dictionary"});
    }
    return UrlPattern::create(to_init(args[0]),
                              args.size() >= 2 ? to_options(args[1]) : UrlPatternOptions{});
  }
  const std::string input = args[0].get<std::string>();
  if (args.size() == 1) return UrlPattern::create(input);
  if (args.size() == 2 && args[1].is_object()) {
    return UrlPattern::create(input, std::nullopt, to_options(args[1]));
  }
  const std::string base = base_text(args[1]);
  return UrlPattern::create(input, base,
                            args.size() >= 3 ? to_options(args[2]) : UrlPatternOptions{});
}

// The expected pattern text of one component, by the harness's rules.
std::string expected_pattern(const json& entry, std::string_view name) {
  const json& args = entry.at("pattern");
  if (entry.contains("expected_obj") && entry.at("expected_obj").contains(name)) {
    return entry.at("expected_obj").at(name);
  }
  // A base that fails to parse stays unset, so its components fall back to "*".
  std::optional<Url> base;
  if (!args.empty() && args[0].is_object() && args[0].contains("baseURL")) {
    if (auto u = Url::parse(args[0].at("baseURL").get<std::string>())) base = *u;
  } else if (args.size() > 1 && args[1].is_string()) {
    if (auto u = Url::parse(args[1].get<std::string>())) base = *u;
  }
  // For each component, the components whose non-empty presence in a dictionary turns it into a
  // wildcard. Username and password have none.
  static const std::map<std::string_view, std::vector<std::string_view>> earlier = {
      {"protocol", {}},
      {"hostname", {"protocol"}},
      {"port", {"protocol", "hostname"}},
      {"username", {}},
      {"password", {}},
      {"pathname", {"protocol", "hostname", "port"}},
      {"search", {"protocol", "hostname", "port", "pathname"}},
      {"hash", {"protocol", "hostname", "port", "pathname", "search"}},
  };
  if (listed(entry, "exactly_empty_components", name)) return "";
  const bool dict = !args.empty() && args[0].is_object();
  if (dict && args[0].contains(name) && !args[0].at(name).get<std::string>().empty()) {
    return args[0].at(name);
  }
  if (dict) {
    for (auto e : earlier.at(name)) {
      if (args[0].contains(e) && !args[0].at(e).get<std::string>().empty()) return "*";
    }
  }
  if (base && name != "username" && name != "password") return base_component(*base, name);
  return "*";
}

// One entry: "" when it passes, else what went wrong.
std::string run_entry(const json& entry) {
  const json& args = entry.at("pattern");
  auto pattern = create(args);
  // When a compile error is expected, only the failure to compile is checked.
  const bool error_expected = entry.contains("expected_obj") && entry.at("expected_obj") == "error";
  if (error_expected) {
    return pattern ? "compiled, but an error was expected" : "";
  }
  if (!pattern) return "did not compile: " + pattern.error().message;
  // The first component whose pattern text differs ends the entry with that one message.
  for (const char* name : kComponents) {
    const std::string want = expected_pattern(entry, name);
    const std::string& got = component(*pattern, name).pattern_string();
    if (got != want) {
      return std::string(name) + " pattern is \"" + got + "\", expected \"" + want + "\"";
    }
  }
  // An entry without inputs checks only the compiled patterns.
  if (!entry.contains("inputs")) return "";
  const json& inputs = entry.at("inputs");
  const json& expected_match = entry.at("expected_match");
  // Run test() and exec() on the inputs: an error, or the match (empty for no match).
  std::expected<std::optional<UrlPatternResult>, PatternError> result =
      std::optional<UrlPatternResult>();
  bool tested = false;
  // Dictionary inputs, or none at all, use the init overloads, where test() can itself fail.
  // String inputs use the overloads whose test() gives a plain bool.
  if (inputs.empty() || inputs[0].is_object()) {
    const UrlPatternInit init = inputs.empty() ? UrlPatternInit{} : to_init(inputs[0]);
    const std::optional<std::string> base =
        inputs.size() > 1 ? std::optional(base_text(inputs[1])) : std::nullopt;
    result = pattern->exec(init, base);
    auto t = pattern->test(init, base);
    // A test() that failed with an error counts as false. The line after then demands that exec()
    // failed too.
    tested = t.value_or(false);
    if (t.has_value() != result.has_value()) return "test() and exec() disagree on the error";
  } else {
    const std::string input = inputs[0].get<std::string>();
    const std::optional<std::string> base =
        inputs.size() > 1 ? std::optional(base_text(inputs[1])) : std::nullopt;
    result = pattern->exec(input, base);
    tested = pattern->test(input, base);
  }
  if (expected_match.is_string() && expected_match == "error") {
    return result ? "matched without error, but an error was expected" : "";
  }
  if (!result) return "match failed with an error: " + result.error().message;
  // test() must be true exactly when the data gives a non-null expected_match.
  if (tested != !expected_match.is_null()) {
    return std::string("test() gave ") + (tested ? "true" : "false");
  }
  if (expected_match.is_null()) {
    return result->has_value() ? "exec() matched, expected no match" : "";
  }
  if (!result->has_value()) return "exec() gave no match";
  for (const char* name : kComponents) {
    json want;
    if (expected_match.contains(name)) {
      want = expected_match.at(name);
    } else {
      // A component missing from expected_match defaults to empty input with group "0" empty, or
      // with no groups when the entry lists it as exactly empty.
      want = {{"input", ""}, {"groups", json::object()}};
      if (!listed(entry, "exactly_empty_components", name)) want["groups"]["0"] = "";
    }
    const ComponentResult& got = component(**result, name);
    json got_json = {{"input", got.input}, {"groups", json::object()}};
    for (const auto& [group, value] : got.groups) {
      // An unmatched optional group becomes JSON null, as the data writes it, so the whole
      // component compares as one JSON value.
      got_json["groups"][group] = value ? json(*value) : json(nullptr);
    }
    if (got_json != want) {
      return std::string("exec() ") + name + " is " + got_json.dump() + ", expected " + want.dump();
    }
  }
  return "";
}

TEST(UrlPatternWpt, MatchesTheConformanceData) {
  const auto data = load("urlpatterntestdata.json");
  // The data is part of the repository: a missing or unreadable file is a failure.
  ASSERT_TRUE(data) << "the web-platform-tests data urlpatterntestdata.json is missing or "
                       "unreadable under "
                    << VELMORA_WPT_DATA_DIR;
  int passed = 0;
  int failed = 0;
  std::set<const ExpectedFailure*> met;
  // Each entry runs inside try, so a malformed entry's json::exception becomes that entry's
  // problem instead of ending the loop.
  for (int index = 0; index < static_cast<int>(data->size()); ++index) {
    const json& entry = (*data)[index];
    std::string problem;
    try {
      problem = run_entry(entry);
    } catch (const json::exception& e) {
      problem = std::string("unreadable entry: ") + e.what();
    }
    // Known failures are looked up for passing entries too, so met records every listed failure
    // the data still holds.
    const ExpectedFailure* known = find_expected_failure(entry);
    if (known) met.insert(known);
    if (problem.empty()) {
      ++passed;
      if (known) ADD_FAILURE() << "entry " << index << " passes now; remove it from the list";
    } else {
      ++failed;
      if (!known) {
        ADD_FAILURE() << "entry " << index << " " << entry.at("pattern").dump() << ": " << problem;
      }
    }
  }
  // A listed failure that matched no entry is reported, so the list is kept in step with the data
  // file.
  for (const auto& known : kExpectedFailures) {
    if (!met.contains(&known)) {
      ADD_FAILURE() << "no entry " << known.pattern << " " << known.inputs
                    << " in the data; remove it from the list";
    }
  }
  std::printf("urlpatterntestdata: %d passed, %d failed\n", passed, failed);
}

}  // namespace
}  // namespace velmora::urlpattern
