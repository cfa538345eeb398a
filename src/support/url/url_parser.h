// The basic URL parser's state machine, internal to the URL module. One method per state; the
// states are grouped by the part of the URL they read, one source file per group:
// url_parse_scheme.cpp (scheme, relative and authority states, file URLs' leading slashes),
// url_parse_host.cpp (host, file host and port), url_parse_path.cpp (path, query, fragment).
//
// The machine works on UTF-8 bytes: every delimiter is ASCII, and non-ASCII code points are
// percent-encoded byte by byte (or passed to the host parser whole), which gives the same result
// as working on code points. Several states take a whole run of bytes in one step where the
// standard takes one code point at a time; each such place says why the result is the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/ascii.h"
#include "support/url/host.h"
#include "support/url/url_record.h"

namespace velmora::url_detail {

inline constexpr int kEof = -1;

bool is_windows_drive_letter(std::string_view s);
bool is_normalized_windows_drive_letter(std::string_view s);
bool starts_with_windows_drive_letter(std::string_view s);

// Removes the last path segment, except a file URL's lone normalized drive letter.
void shorten_path(UrlRecord& url);

// The first segment of a serialized (non-opaque) path, and whether it is the only one.
std::string_view first_segment(std::string_view path, bool& only);

class Parser {
 public:
  // input is cleaned already (no tab or newline, valid UTF-8).
  Parser(std::string_view input, const BaseUrl* base, UrlRecord& url,
         std::optional<ParserState> state_override);

  [[nodiscard]] ParseOutcome run();

 private:
  // What a state step returns: nullopt to go on with the next code point, or the outcome.
  using Step = std::optional<ParseOutcome>;

  // Scheme and authority.
  Step scheme_start(int c);
  Step scheme(int c);
  Step no_scheme(int c);
  Step special_relative_or_authority(int c);
  Step path_or_authority(int c);
  Step relative(int c);
  Step relative_slash(int c);
  Step special_authority_slashes(int c);
  Step special_authority_ignore_slashes(int c);
  Step authority(int c);
  Step file(int c);
  Step file_slash(int c);
  // Host and port.
  Step host(int c);
  Step file_host(int c);
  Step port(int c);
  [[nodiscard]] bool take_host(std::string_view text, HostIsOpaque opaque);
  // Path, query and fragment.
  Step path_start(int c);
  Step path(int c);
  Step opaque_path(int c);
  Step query(int c);
  Step fragment(int c);

  // "?" starts the query and "#" the fragment, as several states say in the same words; false
  // for any other c.
  bool enter_query_or_fragment(int c);

  // Path helpers: the end of one segment (c is the delimiter or kEof), and appending one.
  Step end_segment(std::string_view segment, int c);
  void append_segment(std::string_view segment);
  bool take_plain_segments();

  [[nodiscard]] bool is_special_delimiter(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }
  [[nodiscard]] std::size_t at() const { return static_cast<std::size_t>(pointer_); }
  // The input after the current code point.
  [[nodiscard]] std::string_view remaining() const {
    return pointer_ + 1 < size_ ? input_.substr(at() + 1) : std::string_view{};
  }

  std::string_view input_;
  std::ptrdiff_t size_;
  std::ptrdiff_t pointer_ = 0;
  const BaseUrl* base_;
  UrlRecord& url_;
  std::optional<ParserState> state_override_;
  ParserState state_;
  bool special_;

  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  // The host's text is always one stretch of the input, so it is kept as a range, not copied.
  std::size_t host_start_ = 0;
  std::size_t host_length_ = 0;
  bool port_digits_ = false;
  std::uint32_t port_value_ = 0;
};

}  // namespace velmora::url_detail
