// The basic URL parser's path, query and fragment states, and the path helpers the other
// states share.
#include <bit>
#include <utility>

#include "support/url/percent_encode.h"
#include "support/url/url_parser.h"

namespace velmora::url_detail {
namespace {

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// The first byte from `from` on that the path state must look at: a byte of the path encode
// set, or a segment delimiter ("/", and "\" which only special URLs treat as one).
std::size_t find_path_byte(std::string_view input, std::size_t from) {
  return detail::find_special_byte<'"', '#', '<', '>', '?', '^', '`', '{', '}', '/', '\\'>(input,
                                                                                           from);
}

// The first byte from `from` on that a plain run of path segments cannot hold (input.size() when
// there is none): a byte of the path encode set, "\\", "?", "#", or a "." or "%" that starts a
// segment, since only such a segment can be a dot segment ("%2e"). `from` starts a segment.
std::size_t find_path_attention(std::string_view input, std::size_t from) {
  constexpr auto needs_look =
      detail::is_special_byte<'"', '#', '<', '>', '?', '^', '`', '{', '}', '\\'>;
  const auto may_be_dot = [](unsigned char c) { return c == '.' || c == '%'; };
#if defined(__SSE2__)
  // Sixteen bytes at a time, with one bit per byte: a "." or "%" counts where the bit of the byte
  // before it says "/". The "/" bit of a block's last byte is carried into the next block.
  const auto look = [&](std::size_t at, unsigned after_slash) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + at));
    const auto lanes = [](__m128i hit) { return static_cast<unsigned>(_mm_movemask_epi8(hit)); };
    const unsigned slashes = lanes(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
    const unsigned dots = lanes(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('.')), _mm_cmpeq_epi8(v, _mm_set1_epi8('%'))));
    const unsigned special =
        lanes(detail::special_byte_lanes<'"', '#', '<', '>', '?', '^', '`', '{', '}', '\\'>(v));
    return std::pair{special | (dots & ((slashes << 1) | after_slash)), slashes >> 15};
  };
  unsigned after_slash = 1;  // `from` starts a segment
  for (; from + 16 <= input.size(); from += 16) {
    const auto [hits, carry] = look(from, after_slash);
    if (hits != 0) return from + static_cast<std::size_t>(std::countr_zero(hits));
    after_slash = carry;
  }
  // A tail shorter than sixteen bytes is read as the last sixteen bytes of input, with the lanes
  // before `from` masked off and the carry put at the lane of `from`.
  if (from < input.size() && input.size() >= 16) {
    const std::size_t last = input.size() - 16;  // from - last is 1 to 15 here
    const unsigned hits =
        look(last, after_slash << (from - last)).first & (0xffffu << (from - last));
    return hits != 0 ? last + static_cast<std::size_t>(std::countr_zero(hits)) : input.size();
  }
  bool segment_start = after_slash != 0;
#else
  bool segment_start = true;
#endif
  for (; from < input.size(); ++from) {
    const auto c = static_cast<unsigned char>(input[from]);
    if (needs_look(c) || (segment_start && may_be_dot(c))) return from;
    segment_start = c == '/';
  }
  return input.size();
}

}  // namespace

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

std::string_view first_segment(std::string_view path, bool& only) {
  const auto next = path.find('/', 1);
  only = next == std::string_view::npos;
  return path.substr(1, only ? std::string_view::npos : next - 1);
}

void shorten_path(UrlRecord& url) {
  if (url.path.empty()) return;
  if (is_file_scheme(url.scheme)) {
    bool only = false;
    const std::string_view first = first_segment(url.path, only);
    if (only && is_normalized_windows_drive_letter(first)) return;
  }
  url.path.erase(url.path.rfind('/'));
}

void Parser::append_segment(std::string_view segment) {
  url_.path.push_back('/');
  url_.path.append(segment);
}

Parser::Step Parser::path_start(int c) {
  if (special_) {
    state_ = ParserState::Path;
    if (c != '/' && c != '\\') --pointer_;
  } else if (!state_override_ && c == '?') {
    url_.query.emplace();
    state_ = ParserState::Query;
  } else if (!state_override_ && c == '#') {
    url_.fragment.emplace();
    state_ = ParserState::Fragment;
  } else if (c != kEof) {
    state_ = ParserState::Path;
    if (c != '/') --pointer_;
  } else if (state_override_ && !url_.host) {
    append_segment("");
  }
  return std::nullopt;
}

// One segment ends at c (a delimiter or kEof): the dot-segment rules, then the next state.
Parser::Step Parser::end_segment(std::string_view segment, int c) {
  const bool slash = c == '/' || (special_ && c == '\\');
  if (is_double_dot_segment(segment)) {
    shorten_path(url_);
    if (!slash) append_segment("");
  } else if (is_single_dot_segment(segment)) {
    if (!slash) append_segment("");
  } else if (is_file_scheme(url_.scheme) && url_.path.empty() && is_windows_drive_letter(segment)) {
    const char normalized[2] = {segment[0], ':'};
    append_segment(std::string_view(normalized, 2));
  } else {
    append_segment(segment);
  }
  (void)enter_query_or_fragment(c);
  return std::nullopt;
}

// Fast path: the whole segments from the pointer on that need none of the path state's rules
// (no byte to encode, no "\\", not a dot segment) go to the path in one copy, with the "/"
// between them, as the standard would append them one by one. The caller leaves out file URLs,
// whose drive-letter rule this does not check. False when not even the first segment is plain.
bool Parser::take_plain_segments() {
  const std::size_t start = at();
  const std::size_t stop = find_path_attention(input_, start);
  const int b = stop < input_.size() ? static_cast<unsigned char>(input_[stop]) : kEof;
  if (b == kEof || (!state_override_ && (b == '?' || b == '#'))) {
    url_.path.push_back('/');
    url_.path.append(input_.substr(start, stop - start));
    (void)enter_query_or_fragment(b);
    pointer_ = static_cast<std::ptrdiff_t>(stop);
    return true;
  }
  // The segment that holds the stop byte is left to the path state, byte by byte.
  const std::size_t slash = input_.substr(start, stop - start).rfind('/');
  if (slash == std::string_view::npos) return false;
  url_.path.push_back('/');
  url_.path.append(input_.substr(start, slash));
  pointer_ = static_cast<std::ptrdiff_t>(start + slash);  // the "/" that ends the last one
  return true;
}

// The standard appends one code point at a time to the buffer, percent-encoding those in the
// path encode set, until a delimiter ends the segment. Here the whole segment is read in one
// step: the bytes between those that need encoding are appended as they are, which is what the
// standard does with each of them.
Parser::Step Parser::path(int c) {
  const auto is_delimiter = [&](int b) {
    return b == kEof || b == '/' || (special_ && b == '\\') ||
           (!state_override_ && (b == '?' || b == '#'));
  };
  if (is_delimiter(c)) {
    end_segment(buffer_, c);
    buffer_.clear();
    return std::nullopt;
  }
  if (buffer_.empty() && !is_file_scheme(url_.scheme) && take_plain_segments()) {
    return std::nullopt;
  }
  const std::size_t start = at();
  std::size_t plain_from = start;  // bytes from here on are not in the buffer yet
  std::size_t end = start;
  for (;;) {
    end = find_path_byte(input_, end);
    const int b = end < input_.size() ? static_cast<unsigned char>(input_[end]) : kEof;
    if (is_delimiter(b)) break;
    if (b == '\\') {  // in a URL that is not special: an ordinary byte
      ++end;
      continue;
    }
    buffer_.append(input_.substr(plain_from, end - plain_from));
    append_encoded(buffer_, static_cast<unsigned char>(b), EncodeSet::Path);
    plain_from = ++end;
  }
  const int delimiter = end < input_.size() ? static_cast<unsigned char>(input_[end]) : kEof;
  pointer_ = static_cast<std::ptrdiff_t>(end);
  if (buffer_.empty()) {
    // Fast path: nothing in the segment needed encoding, so it goes from the input to the path
    // without the copy into the buffer; the dot-segment and drive-letter rules see the same text.
    return end_segment(input_.substr(start, end - start), delimiter);
  }
  buffer_.append(input_.substr(plain_from, end - plain_from));
  end_segment(buffer_, delimiter);
  buffer_.clear();
  return std::nullopt;
}

bool Parser::enter_query_or_fragment(int c) {
  if (c == '?') {
    url_.query.emplace();
    state_ = ParserState::Query;
    return true;
  }
  if (c == '#') {
    url_.fragment.emplace();
    state_ = ParserState::Fragment;
    return true;
  }
  return false;
}

Parser::Step Parser::opaque_path(int c) {
  if (enter_query_or_fragment(c)) return std::nullopt;
  if (c == ' ') {
    const std::string_view rest = remaining();
    url_.path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
  } else if (c != kEof) {
    // Fast path: the run up to the next byte this state looks at is encoded in one step, as the
    // standard does with each of its code points.
    std::size_t end = at() + 1;
    while (end < input_.size() && input_[end] != '?' && input_[end] != '#' && input_[end] != ' ') {
      ++end;
    }
    append_encoded(url_.path, input_.substr(at(), end - at()), EncodeSet::C0Control);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  return std::nullopt;
}

// The standard collects the query in the buffer and percent-encodes it when it ends; with UTF-8
// as the only encoding each byte is encoded on its own, so the query is encoded straight from the
// input, up to "#" (or the whole value when a setter passes it).
Parser::Step Parser::query(int c) {
  if (!url_.query) url_.query.emplace();
  if ((!state_override_ && c == '#') || c == kEof) {
    if (c == '#') {
      url_.fragment.emplace();
      state_ = ParserState::Fragment;
    }
    return std::nullopt;
  }
  const std::size_t end = state_override_ ? input_.size() : input_.find('#', at());
  const std::size_t stop = end == std::string_view::npos ? input_.size() : end;
  append_encoded(*url_.query, input_.substr(at(), stop - at()),
                 special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
  pointer_ = static_cast<std::ptrdiff_t>(stop) - 1;
  return std::nullopt;
}

// The rest of the input is the fragment, encoded in one step: the standard goes on to the end
// encoding each code point on its own, which gives the same bytes.
Parser::Step Parser::fragment(int c) {
  if (c != kEof) {
    if (!url_.fragment) url_.fragment.emplace();
    append_encoded(*url_.fragment, input_.substr(at()), EncodeSet::Fragment);
    pointer_ = size_ - 1;
  }
  return std::nullopt;
}

}  // namespace velmora::url_detail
