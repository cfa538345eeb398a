// Conformance of the URL parser with the web-platform-tests data: every case of
// urltestdata.json, setters_tests.json and toascii.json.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.h"

namespace velmora {
namespace {

using nlohmann::json;

// Cases that cannot pass, each with its reason. Any other failure fails the test, and so does
// a case listed here that passes again.
struct KnownFailure {
  std::string_view file;
  std::string_view id;
  std::string_view reason;
};
// None at present: every case passes.
constexpr std::array<KnownFailure, 0> kKnownFailures{};

// Linear search by file name and case id. With kKnownFailures empty the loop never runs, so every
// call returns nullptr and every failing case is reported through ADD_FAILURE.
const KnownFailure* find_known_failure(std::string_view file, std::string_view id) {
  for (const auto& known : kKnownFailures) {
    if (known.file == file && known.id == id) return &known;
  }
  return nullptr;
}

// Counts the cases of one data file and reports each failure through gtest when it is added, so
// one bad case never stops the rest of the file. The totals print when the Tally goes out of scope
// at the end of its TEST body.
class Tally {
 public:
  explicit Tally(std::string file) : file_(std::move(file)) {}

  // An empty problem means the case passed, and non-empty text describes all its mismatches. A
  // failure listed as known is counted but not reported. A listed case that passes is reported, so
  // the list cannot go stale.
  void add(const std::string& id, const std::string& problem) {
    const bool ok = problem.empty();
    ok ? ++passed_ : ++failed_;
    const KnownFailure* known = find_known_failure(file_, id);
    if (!ok && !known) {
      ADD_FAILURE() << file_ << ": " << id << ": " << problem;
    } else if (ok && known) {
      ADD_FAILURE() << file_ << ": " << id << " passes now; remove it from the known failures";
    }
  }

  ~Tally() { std::printf("%s: %d passed, %d failed\n", file_.c_str(), passed_, failed_); }

 private:
  std::string file_;
  int passed_ = 0;
  int failed_ = 0;
};

// The directory is a build-time definition. A file that cannot be opened and a JSON parse error
// both give nullopt, which LOAD_OR_FAIL turns into a test failure.
std::optional<json> load(const std::string& file) {
  const std::filesystem::path path = std::filesystem::path(VELMORA_WPT_DATA_DIR) / file;
  std::ifstream in(path);
  if (!in) return std::nullopt;
  try {
    return json::parse(in);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The data is part of the repository: a missing or unreadable file is a failure, never a skip.
#define LOAD_OR_FAIL(var, file)                                                            \
  const auto var = load(file);                                                             \
  if (!var) {                                                                              \
    FAIL() << "the web-platform-tests data " << file << " is missing or unreadable under " \
           << VELMORA_WPT_DATA_DIR;                                                        \
  }

std::string component(const Url& url, std::string_view name) {
  if (name == "href") return url.href();
  if (name == "origin") return url.origin();
  if (name == "protocol") return url.protocol();
  if (name == "username") return std::string(url.username());
  if (name == "password") return std::string(url.password());
  if (name == "host") return url.host();
  if (name == "hostname") return url.hostname();
  if (name == "port") return url.port();
  if (name == "pathname") return url.pathname();
  if (name == "search") return url.search();
  if (name == "hash") return url.hash();
  // Text for an unrecognised name, so a mistyped name shows up in the mismatch message instead of
  // matching by accident.
  return "<unknown component " + std::string(name) + ">";
}

// Compares every expected component that the case names; "" when all match.
std::string compare(const Url& url, const json& expected) {
  // Only these keys are compared. Other keys of a case (input, base, failure) are ignored, and a
  // component the case leaves out is skipped.
  static constexpr std::string_view kNames[] = {"href",     "origin", "protocol", "username",
                                                "password", "host",   "hostname", "port",
                                                "pathname", "search", "hash"};
  std::string problem;
  for (std::string_view name : kNames) {
    const auto it = expected.find(name);
    if (it == expected.end()) continue;
    const std::string got = component(url, name);
    if (got != it->get<std::string>()) {
      // Mismatches pile up, each ending in "; ", so a case reports every wrong component at once
      // rather than only the first.
      problem +=
          std::string(name) + " is \"" + got + "\", expected \"" + it->get<std::string>() + "\"; ";
    }
  }
  return problem;
}

TEST(UrlWpt, UrlTestData) {
  LOAD_OR_FAIL(data, "urltestdata.json");
  Tally tally("urltestdata.json");
  for (const json& test : *data) {
    if (!test.is_object()) continue;  // comments
    const std::string input = test.at("input").get<std::string>();
    std::string id = input;
    // Starts as an error so that a base that itself fails to parse leaves the input unparsed and
    // counted as a parse failure.
    std::expected<Url, UrlError> parsed = std::unexpected(UrlError::InvalidUrl);
    if (test.at("base").is_null()) {
      parsed = Url::parse(input);
    } else {
      const std::string base_text = test.at("base").get<std::string>();
      id += " against " + base_text;
      const auto base = Url::parse(base_text);
      if (base) parsed = Url::parse(input, *base);
    }
    // A case marked failure passes only if parsing fails. Any other case must parse and match
    // every component it lists.
    const bool failure_expected = test.value("failure", false);
    if (failure_expected) {
      tally.add(id, parsed ? "parsed as \"" + parsed->href() + "\", expected failure" : "");
    } else {
      tally.add(id, parsed ? compare(*parsed, test)
                           : "failed, expected \"" + test.at("href").get<std::string>() + "\"");
    }
  }
}

// Maps a setter name from the data to the Url setter. set_search and set_hash give no result, so
// those names reach the final return true. An unknown name changes nothing.
bool apply_setter(Url& url, std::string_view setter, std::string_view value) {
  if (setter == "href") return url.set_href(value);
  if (setter == "protocol") return url.set_protocol(value);
  if (setter == "username") return url.set_username(value);
  if (setter == "password") return url.set_password(value);
  if (setter == "host") return url.set_host(value);
  if (setter == "hostname") return url.set_hostname(value);
  if (setter == "port") return url.set_port(value);
  if (setter == "pathname") return url.set_pathname(value);
  if (setter == "search") url.set_search(value);
  if (setter == "hash") url.set_hash(value);
  return true;
}

TEST(UrlWpt, SettersTests) {
  LOAD_OR_FAIL(data, "setters_tests.json");
  Tally tally("setters_tests.json");
  // The file is an object keyed by setter name, each holding an array of cases. Its "comment" key
  // holds prose, not cases.
  for (const auto& [setter, tests] : data->items()) {
    if (setter == "comment") continue;
    for (const json& test : tests) {
      const std::string href = test.at("href").get<std::string>();
      const std::string value = test.at("new_value").get<std::string>();
      const std::string id = setter + ": " + href + " <- " + value;
      auto url = Url::parse(href);
      if (!url) {
        tally.add(id, "the starting URL failed to parse");
        continue;
      }
      // The setter's own result is dropped, because the data states the outcome only through the
      // expected components that compare checks.
      static_cast<void>(apply_setter(*url, setter, value));
      tally.add(id, compare(*url, test.at("expected")));
    }
  }
}

TEST(UrlWpt, ToAscii) {
  LOAD_OR_FAIL(data, "toascii.json");
  Tally tally("toascii.json");
  for (const json& test : *data) {
    if (!test.is_object()) continue;
    const std::string input = test.at("input").get<std::string>();
    const std::optional<std::string> output =
        test.at("output").is_null() ? std::nullopt
                                    : std::optional(test.at("output").get<std::string>());
    std::string problem;
    // As the host of a URL.
    const auto parsed = Url::parse("https://" + input + "/x");
    if (output) {
      if (!parsed) {
        problem += "URL failed; ";
      } else if (parsed->host() != *output || parsed->hostname() != *output ||
                 parsed->pathname() != "/x" || parsed->href() != "https://" + *output + "/x") {
        problem += "URL gave \"" + parsed->href() + "\"; ";
      }
    } else if (parsed) {
      problem += "URL parsed as \"" + parsed->href() + "\", expected failure; ";
    }
    // Through the host and hostname setters, which leave the host alone on failure.
    for (const bool hostname : {false, true}) {
      // The fixed text is taken to parse, so url is used without a check.
      auto url = Url::parse("https://x/x");
      static_cast<void>(hostname ? url->set_hostname(input) : url->set_host(input));
      const std::string got = hostname ? url->hostname() : url->host();
      // A refused input must leave the starting host "x", so a null output expects "x" from both
      // setters.
      const std::string want = output.value_or("x");
      if (got != want) {
        problem += std::string(hostname ? "hostname" : "host") + " setter gave \"" + got + "\"; ";
      }
    }
    // Problems from the URL path and both setters are joined under the input as the id.
    tally.add(input, problem);
  }
}

}  // namespace
}  // namespace velmora
