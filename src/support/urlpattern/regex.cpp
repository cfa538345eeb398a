#include "support/urlpattern/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace velmora::urlpattern {

namespace {

struct MatchDataDeleter {
  void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
struct CompileContextDeleter {
  void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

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
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return std::unexpected(PatternError{"invalid regular expression \"" + std::string(pattern) +
                                        "\": " + reinterpret_cast<const char*>(buffer)});
  }
  // Compiled once, matched often.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  Regex regex;
  regex.code_ = std::shared_ptr<void>(code, CodeDeleter{});
  return regex;
}

std::optional<std::vector<std::optional<std::string>>> Regex::search(std::string_view text) const {
  auto* code = static_cast<const pcre2_code*>(code_.get());
  std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(
      pcre2_match_data_create_from_pattern(code, nullptr));
  if (!data) {
    return std::nullopt;
  }
  // The subject was checked as UTF-8 by its producer only loosely: keep PCRE2's check on.
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                             data.get(), nullptr);
  if (rc < 0) {
    return std::nullopt;
  }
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
