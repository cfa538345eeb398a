/*
 * Wraps PCRE2 for the component regular expressions. compile first screens a pattern for
 * constructs that ECMAScript's "u" mode would refuse, then compiles it in UTF mode with
 * ECMAScript-like options. It tries JIT compilation and stores the code behind a shared pointer
 * with a custom deleter, so copies of a Regex share one compiled pattern. search runs one match
 * with no extra match options and turns PCRE2's offset vector into one optional string per capture
 * group, after the whole match. Match data is created per call, so searches only read the shared
 * code.
 */
#include "support/urlpattern/regex.h"

// PCRE2 needs the code unit width defined before its header is included; 8 maps pcre2_code,
// pcre2_match and the rest to the UTF-8 API.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "support/ascii.h"

namespace velmora::urlpattern {

namespace {

// These deleters let unique_ptr release PCRE2 objects on every return path of compile and search.
struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

// PCRE2 accepts syntax that ECMAScript's "u" mode refuses (recursion, possessive quantifiers,
// atomic groups, identity escapes of letters, lone braces). Such a pattern is refused here, so
// that a pattern compiles exactly when a browser would compile it. Returns the position of the
// first refused construct, or npos.
std::size_t first_non_ecmascript_construct(std::string_view p) {
  bool in_class = false;
  std::size_t i = 0;
  // Checks the escape at "at" and sets length to the characters it spans, so the scanner skips it
  // whole. For example "\x4F" passes with length 4, while "\q" falls through to false.
  auto escape_ok = [&](std::size_t at, std::size_t& length) {
    length = 2;
    // A backslash at the very end escapes nothing.
    if (at + 1 >= p.size()) return false;
    const char c = p[at + 1];
    if (std::string_view("dDsSwWfnrtv^$\\.*+?()[]{}|/").find(c) != std::string_view::npos) {
      return true;
    }
    // \b is accepted in and out of a class, \B only outside one, and \- only inside one.
    if (c == 'b' || (c == 'B' && !in_class) || (c == '-' && in_class)) return true;
    // \cX is three characters long and needs an ASCII letter as X.
    if (c == 'c') {
      length = 3;
      return at + 2 < p.size() && is_ascii_alpha(p[at + 2]);
    }
    // \0 passes only when no digit follows it, so "\01" is refused.
    if (c == '0') return at + 2 >= p.size() || !is_ascii_digit(p[at + 2]);
    // Back references such as \1 pass outside a class only.
    if (is_ascii_digit(c)) return !in_class;
    if (c == 'x') {
      length = 4;
      return at + 3 < p.size() && is_ascii_hex_digit(p[at + 2]) && is_ascii_hex_digit(p[at + 3]);
    }
    if (c == 'u' || c == 'p' || c == 'P' || c == 'k') {
      const char open = c == 'k' ? '<' : '{';
      const char close = c == 'k' ? '>' : '}';
      if (c == 'u' && at + 2 < p.size() && p[at + 2] != '{') {
        length = 6;
        // at + 5 must be in range so that the loop can read the four digits at at+2 through at+5.
        if (at + 5 >= p.size()) return false;
        for (std::size_t k = at + 2; k < at + 6; ++k) {
          if (!is_ascii_hex_digit(p[k])) return false;
        }
        return true;
      }
      // Named back references are refused inside a class.
      if (c == 'k' && in_class) return false;
      if (at + 2 >= p.size() || p[at + 2] != open) return false;
      const std::size_t end = p.find(close, at + 3);
      // The closing delimiter must exist and the argument must be non-empty, so "\p{}" is refused.
      // length then spans from the backslash through the closing delimiter.
      if (end == std::string_view::npos || end == at + 3) return false;
      length = end - at + 1;
      return true;
    }
    return false;
  };
  // Length of a {n}, {n,} or {n,m} quantifier at i, or 0.
  auto brace_quantifier = [&](std::size_t at) -> std::size_t {
    std::size_t k = at + 1;
    const std::size_t digits = k;
    while (k < p.size() && is_ascii_digit(p[k])) ++k;
    // At least one digit must follow the brace: "{2,5}" returns 5, while "{,5}" returns 0.
    if (k == digits) return 0;
    if (k < p.size() && p[k] == ',') {
      ++k;
      while (k < p.size() && is_ascii_digit(p[k])) ++k;
    }
    return k < p.size() && p[k] == '}' ? k - at + 1 : 0;
  };
  // Scans once from left to right, tracking only whether the scan is inside a character class.
  while (i < p.size()) {
    const char c = p[i];
    if (c == '\\') {
      std::size_t length = 0;
      if (!escape_ok(i, length)) return i;
      i += length;
      continue;
    }
    // Inside a class only escapes and the closing bracket matter; a '[' there is literal.
    if (in_class) {
      if (c == ']') in_class = false;
      ++i;
      continue;
    }
    std::size_t quantifier = 0;
    if (c == '[') {
      in_class = true;
      ++i;
      // A '^' right after '[' is skipped as the negation mark. A ']' right after it still closes
      // the class, so "[]" and "[^]" are empty classes, which PCRE2_ALLOW_EMPTY_CLASS accepts.
      if (i < p.size() && p[i] == '^') ++i;
      continue;
    }
    // Only "(?:", "(?=", "(?!", "(?<=", "(?<!" and "(?<name>" pass; any other "(?" form is refused
    // at its position.
    if (c == '(' && i + 1 < p.size() && p[i + 1] == '?') {
      const std::string_view rest = p.substr(i + 2);
      if (rest.starts_with(':') || rest.starts_with('=') || rest.starts_with('!')) {
        i += 3;
      } else if (rest.starts_with("<=") || rest.starts_with("<!")) {
        i += 4;
      } else if (rest.starts_with('<') && rest.find('>') != std::string_view::npos &&
                 rest.find('>') > 1) {
        // Skips "(?", the name and both angle brackets. For "(?<id>x", rest.find('>') is 3, so i
        // advances by 6, to the 'x'.
        i += 2 + rest.find('>') + 1;
      } else {
        return i;
      }
      continue;
    }
    if (c == '*' || c == '+' || c == '?') {
      quantifier = 1;
    } else if (c == '{') {
      quantifier = brace_quantifier(i);
      if (quantifier == 0) return i;
    } else if (c == '}' || c == ']') {
      return i;
    }
    if (quantifier == 0) {
      ++i;
      continue;
    }
    i += quantifier;
    if (i < p.size() && p[i] == '?') ++i;
    if (i < p.size() &&
        (p[i] == '*' || p[i] == '+' || p[i] == '?' || (p[i] == '{' && brace_quantifier(i) != 0))) {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

void Regex::CodeDeleter::operator()(void* code) const {
  pcre2_code_free(static_cast<pcre2_code*>(code));
}

std::expected<Regex, PatternError> Regex::compile(std::string_view pattern,
                                                  IgnoreCase ignore_case) {
  // UTF mode with validity checks; "$" only at the very end; "[^]" matches any code point as
  // in ECMAScript; \u escapes in ECMAScript form.
  std::uint32_t options = PCRE2_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALLOW_EMPTY_CLASS |
                          PCRE2_ALT_BSUX | PCRE2_NEVER_BACKSLASH_C;
  if (ignore_case == IgnoreCase::Yes) {
    options |= PCRE2_CASELESS;
  }
  // The screen runs before PCRE2, so a construct that PCRE2 would accept still yields an error
  // that names its offset.
  if (const std::size_t at = first_non_ecmascript_construct(pattern);
      at != std::string_view::npos) {
    return std::unexpected(PatternError{"invalid regular expression \"" + std::string(pattern) +
                                        "\": unsupported syntax at offset " + std::to_string(at)});
  }
  // PCRE2_EXTRA_ALT_BSUX is an extra option, and PCRE2 sets extra options only through a compile
  // context.
  std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
      pcre2_compile_context_create(nullptr));
  if (!context) {
    return std::unexpected(PatternError{"out of memory compiling a regular expression"});
  }
  pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &error_code, &error_offset, context.get());
  // On failure, PCRE2's message for the error code is copied into a fixed buffer and appended to
  // the error.
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return std::unexpected(PatternError{"invalid regular expression \"" + std::string(pattern) +
                                        "\": " + reinterpret_cast<const char*>(buffer)});
  }
  // Compiled once, matched often.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  // The result of pcre2_jit_compile is not checked; without JIT, pcre2_match runs the interpreted
  // code.
  Regex regex;
  // A shared_ptr<void> with CodeDeleter lets copies of a Regex share the compiled code, which is
  // freed when the last copy goes.
  regex.code_ = std::shared_ptr<void>(code, CodeDeleter{});
  return regex;
}

std::optional<std::vector<std::optional<std::string>>> Regex::search(std::string_view text) const {
  auto* code = static_cast<const pcre2_code*>(code_.get());
  // The match data is sized from the pattern: one offset pair per group plus the whole match.
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) {
    return std::nullopt;
  }
  // The subject was checked as UTF-8 by its producer only loosely: keep PCRE2's check on.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data.get(), nullptr);
  // A negative rc means either no match or a matching error; both give nothing.
  if (rc < 0) {
    return std::nullopt;
  }
  // rc counts only up to the highest group that was set, so groups beyond rc and unset groups
  // below it both become absent. For "(a)|(b)" on "b", rc is 3 and group 1 is unset; on "a", rc is
  // 2 and group 2 lies beyond it.
  std::uint32_t groups = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &groups);
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  std::vector<std::optional<std::string>> out;
  out.reserve(groups + 1);
  for (std::uint32_t i = 0; i <= groups; ++i) {
    if (static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(
          std::string(text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
    }
  }
  return out;
}

}  // namespace velmora::urlpattern
