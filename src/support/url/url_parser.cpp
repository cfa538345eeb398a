// The basic URL parser: input cleaning, the loop over code points, and the scheme helpers. The
// states themselves are in url_parse_scheme.cpp, url_parse_host.cpp and url_parse_path.cpp.
#include <cstdint>
#include <string>

#include "support/url/percent_encode.h"
#include "support/url/url_parser.h"
#include "support/url/url_record.h"
#include "support/utf8.h"

namespace velmora::url_detail {
namespace {

// The first byte from `from` on that is not ASCII or is below 0x0e (which takes in tab and
// newlines): the bytes before it need no look.
std::size_t find_unclean_byte(std::string_view input, std::size_t from) {
  const auto byte = [](unsigned char c) { return c >= 0x80 || c < 0x0e; };
#if defined(__SSE2__)
  // A signed compare finds the bytes below 0x0e and, as negative numbers, those of 0x80 and up.
  const auto block = [](__m128i v) { return _mm_cmplt_epi8(v, _mm_set1_epi8(0x0e)); };
  return detail::find_in_blocks(input, from, block, byte);
#else
  return detail::find_each(input, from, byte);
#endif
}

bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Whether input is valid UTF-8 without ASCII tab or newline: then cleaning would leave it as it
// is, and the parser can read it in place.
bool is_clean(std::string_view input) {
  for (std::size_t i = find_unclean_byte(input, 0); i < input.size();
       i = find_unclean_byte(input, i)) {
    if (is_tab_or_newline(input[i])) return false;
    const int length = utf8_sequence_length(input, i);
    if (length < 0) return false;
    i += static_cast<std::size_t>(length);
  }
  return true;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  switch (scheme.size()) {
    case 2:
      return scheme == "ws";
    case 3:
      return scheme == "wss" || scheme == "ftp";
    case 4:
      return scheme == "http" || scheme == "file";
    case 5:
      return scheme == "https";
    default:
      return false;
  }
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

Parser::Parser(std::string_view input, const BaseUrl* base, UrlRecord& url,
               std::optional<ParserState> state_override)
    : input_(input),
      size_(static_cast<std::ptrdiff_t>(input.size())),
      base_(base),
      url_(url),
      state_override_(state_override),
      state_(state_override.value_or(ParserState::SchemeStart)),
      special_(is_special_scheme(url.scheme)) {}

ParseOutcome Parser::run() {
  for (pointer_ = 0;; ++pointer_) {
    const int c =
        pointer_ >= 0 && pointer_ < size_ ? static_cast<unsigned char>(input_[at()]) : kEof;
    Step step;
    switch (state_) {
      case ParserState::SchemeStart:
        step = scheme_start(c);
        break;
      case ParserState::Scheme:
        step = scheme(c);
        break;
      case ParserState::NoScheme:
        step = no_scheme(c);
        break;
      case ParserState::SpecialRelativeOrAuthority:
        step = special_relative_or_authority(c);
        break;
      case ParserState::PathOrAuthority:
        step = path_or_authority(c);
        break;
      case ParserState::Relative:
        step = relative(c);
        break;
      case ParserState::RelativeSlash:
        step = relative_slash(c);
        break;
      case ParserState::SpecialAuthoritySlashes:
        step = special_authority_slashes(c);
        break;
      case ParserState::SpecialAuthorityIgnoreSlashes:
        step = special_authority_ignore_slashes(c);
        break;
      case ParserState::Authority:
        step = authority(c);
        break;
      case ParserState::Host:
      case ParserState::Hostname:
        step = host(c);
        break;
      case ParserState::Port:
        step = port(c);
        break;
      case ParserState::File:
        step = file(c);
        break;
      case ParserState::FileSlash:
        step = file_slash(c);
        break;
      case ParserState::FileHost:
        step = file_host(c);
        break;
      case ParserState::PathStart:
        step = path_start(c);
        break;
      case ParserState::Path:
        step = path(c);
        break;
      case ParserState::OpaquePath:
        step = opaque_path(c);
        break;
      case ParserState::Query:
        step = query(c);
        break;
      case ParserState::Fragment:
        step = fragment(c);
        break;
    }
    if (step) return *step;
    if (pointer_ >= size_) return ParseOutcome::Done;
  }
}

ParseOutcome basic_parse(std::string_view input, const BaseUrl* base, UrlRecord& url,
                         std::optional<ParserState> state_override) {
  // Leading and trailing C0 controls and spaces are removed only when parsing a whole URL.
  if (!state_override) {
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
      input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
      input.remove_suffix(1);
    }
  }
  // The standard decodes the input (UTF-8 with replacement) and then drops ASCII tab and
  // newline. Cleaning copies the input only when that would change it.
  std::string cleaned;
  if (!is_clean(input)) {
    cleaned = utf8_lossy(input);
    std::erase_if(cleaned, is_tab_or_newline);
    input = cleaned;
  }
  return Parser(input, base, url, state_override).run();
}

}  // namespace velmora::url_detail
