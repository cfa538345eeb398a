// The basic URL parser of the URL Standard. The state machine works on UTF-8 bytes: every
// delimiter is ASCII, and non-ASCII code points are percent-encoded byte by byte (or passed to
// the host parser whole), which gives the same result as working on code points.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "support/url/host.h"
#include "support/url/percent_encode.h"
#include "support/url/url_record.h"

namespace velmora::url_detail {
namespace {

constexpr int kEof = -1;

constexpr bool is_ascii_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_digit(int c) { return c >= '0' && c <= '9'; }
constexpr char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

bool needs_cleaning_byte(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\r' || b >= 0x80;
}

// Whether the input holds ASCII tab or newline or non-ASCII bytes. Eight bytes at a time: a word
// without bytes of 0x80 and above and without bytes below 0x0e needs no closer look.
bool needs_cleaning(std::string_view input) {
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  constexpr std::uint64_t kFourteen = 0x0e0e0e0e0e0e0e0eull;
  std::size_t i = 0;
  for (; i + 8 <= input.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, input.data() + i, 8);
    if ((word & kHigh) != 0) return true;
    if (((word - kFourteen) & ~word & kHigh) != 0) {
      for (std::size_t k = i; k < i + 8; ++k) {
        if (needs_cleaning_byte(static_cast<unsigned char>(input[k]))) return true;
      }
    }
  }
  for (; i < input.size(); ++i) {
    if (needs_cleaning_byte(static_cast<unsigned char>(input[i]))) return true;
  }
  return false;
}

}  // namespace

std::string clean_utf8(std::string_view input, NewlineHandling newlines) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(input.size() + 8);
  int needed = 0;
  int seen = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  std::size_t start = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto b = static_cast<unsigned char>(input[i]);
    if (needed == 0) {
      if (newlines == NewlineHandling::Remove && (b == '\t' || b == '\n' || b == '\r')) continue;
      start = i;
      if (b <= 0x7f) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xc2 && b <= 0xdf) {
        needed = 1;
      } else if (b >= 0xe0 && b <= 0xef) {
        if (b == 0xe0) lower = 0xa0;
        if (b == 0xed) upper = 0x9f;
        needed = 2;
      } else if (b >= 0xf0 && b <= 0xf4) {
        if (b == 0xf0) lower = 0x90;
        if (b == 0xf4) upper = 0x8f;
        needed = 3;
      } else {
        out += kReplacement;
      }
      continue;
    }
    if (b < lower || b > upper) {
      needed = seen = 0;
      lower = 0x80;
      upper = 0xbf;
      out += kReplacement;
      --i;  // the byte starts over
      continue;
    }
    lower = 0x80;
    upper = 0xbf;
    if (++seen == needed) {
      out.append(input.substr(start, i - start + 1));
      needed = seen = 0;
    }
  }
  if (needed != 0) out += kReplacement;
  return out;
}

namespace {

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

bool iequals_ascii(std::string_view a, std::string_view lower_b) {
  if (a.size() != lower_b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(a[i]) != lower_b[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) { return s == "." || iequals_ascii(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || iequals_ascii(s, ".%2e") || iequals_ascii(s, "%2e.") ||
         iequals_ascii(s, "%2e%2e");
}

// The first segment of a serialized (non-opaque) path, and whether it is the only one.
std::string_view first_segment(std::string_view path, bool& only) {
  const auto next = path.find('/', 1);
  only = next == std::string_view::npos;
  return path.substr(1, only ? std::string_view::npos : next - 1);
}

// The length of the run of bytes from input[start] on for which keep is true.
template <typename Keep>
std::size_t run_length(std::string_view input, std::ptrdiff_t start, Keep keep) {
  std::size_t i = static_cast<std::size_t>(start);
  while (i < input.size() && keep(static_cast<unsigned char>(input[i]))) ++i;
  return i - static_cast<std::size_t>(start);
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

void append_segment(UrlRecord& url, std::string_view segment) {
  url.path.push_back('/');
  url.path.append(segment);
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

ParseOutcome basic_parse(std::string_view raw_input, const UrlRecord* base, UrlRecord& url,
                         std::optional<ParserState> state_override) {
  // Leading and trailing C0 controls and spaces are removed only when parsing a whole URL.
  if (!state_override) {
    while (!raw_input.empty() && static_cast<unsigned char>(raw_input.front()) <= 0x20) {
      raw_input.remove_prefix(1);
    }
    while (!raw_input.empty() && static_cast<unsigned char>(raw_input.back()) <= 0x20) {
      raw_input.remove_suffix(1);
    }
  }
  std::string cleaned;
  std::string_view input = raw_input;
  if (needs_cleaning(raw_input)) {
    cleaned = clean_utf8(raw_input, NewlineHandling::Remove);
    input = cleaned;
  }

  ParserState state = state_override.value_or(ParserState::SchemeStart);
  std::string buffer;
  bool at_sign_seen = false;
  bool inside_brackets = false;
  bool password_token_seen = false;
  bool port_digits = false;
  std::uint32_t port_value = 0;
  bool special = is_special_scheme(url.scheme);

  const auto size = static_cast<std::ptrdiff_t>(input.size());
  const auto remaining = [&](std::ptrdiff_t pointer) {
    return pointer + 1 < size ? input.substr(static_cast<std::size_t>(pointer + 1))
                              : std::string_view{};
  };

  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = pointer < size && pointer >= 0
                      ? static_cast<unsigned char>(input[static_cast<std::size_t>(pointer)])
                      : kEof;
    switch (state) {
      case ParserState::SchemeStart:
        if (is_ascii_alpha(c)) {
          buffer.push_back(to_lower(static_cast<char>(c)));
          state = ParserState::Scheme;
        } else if (!state_override) {
          state = ParserState::NoScheme;
          --pointer;
        } else {
          return ParseOutcome::Failure;
        }
        break;

      case ParserState::Scheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer.push_back(to_lower(static_cast<char>(c)));
        } else if (c == ':') {
          const bool buffer_special = is_special_scheme(buffer);
          if (state_override) {
            if (special != buffer_special) return ParseOutcome::Refused;
            if ((url.includes_credentials() || url.port) && is_file_scheme(buffer)) {
              return ParseOutcome::Refused;
            }
            if (is_file_scheme(url.scheme) && url.host && url.host->empty()) {
              return ParseOutcome::Refused;
            }
          }
          url.scheme = std::move(buffer);
          buffer.clear();
          special = buffer_special;
          if (state_override) {
            if (url.port && url.port == default_port(url.scheme)) url.port.reset();
            return ParseOutcome::Done;
          }
          if (is_file_scheme(url.scheme)) {
            state = ParserState::File;
          } else if (special && base && base->scheme == url.scheme) {
            state = ParserState::SpecialRelativeOrAuthority;
          } else if (special) {
            state = ParserState::SpecialAuthoritySlashes;
          } else if (remaining(pointer).starts_with('/')) {
            state = ParserState::PathOrAuthority;
            ++pointer;
          } else {
            url.path.clear();
            url.opaque_path = true;
            state = ParserState::OpaquePath;
          }
        } else if (!state_override) {
          buffer.clear();
          state = ParserState::NoScheme;
          pointer = -1;  // start over from the first code point
        } else {
          return ParseOutcome::Failure;
        }
        break;

      case ParserState::NoScheme:
        if (!base || (base->opaque_path && c != '#')) {
          return ParseOutcome::Failure;
        } else if (base->opaque_path && c == '#') {
          url.scheme = base->scheme;
          special = is_special_scheme(url.scheme);
          url.path = base->path;
          url.opaque_path = true;
          url.query = base->query;
          url.fragment.emplace();
          state = ParserState::Fragment;
        } else if (!is_file_scheme(base->scheme)) {
          state = ParserState::Relative;
          --pointer;
        } else {
          state = ParserState::File;
          --pointer;
        }
        break;

      case ParserState::SpecialRelativeOrAuthority:
        if (c == '/' && remaining(pointer).starts_with('/')) {
          state = ParserState::SpecialAuthorityIgnoreSlashes;
          ++pointer;
        } else {
          state = ParserState::Relative;
          --pointer;
        }
        break;

      case ParserState::PathOrAuthority:
        if (c == '/') {
          state = ParserState::Authority;
        } else {
          state = ParserState::Path;
          --pointer;
        }
        break;

      case ParserState::Relative:
        url.scheme = base->scheme;
        special = is_special_scheme(url.scheme);
        if (c == '/' || (special && c == '\\')) {
          state = ParserState::RelativeSlash;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = ParserState::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = ParserState::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            shorten_path(url);
            state = ParserState::Path;
            --pointer;
          }
        }
        break;

      case ParserState::RelativeSlash:
        if (special && (c == '/' || c == '\\')) {
          state = ParserState::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = ParserState::Authority;
        } else {
          url.username = base->username;
          url.password = base->password;
          url.host = base->host;
          url.port = base->port;
          state = ParserState::Path;
          --pointer;
        }
        break;

      case ParserState::SpecialAuthoritySlashes:
        if (c == '/' && remaining(pointer).starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        state = ParserState::SpecialAuthorityIgnoreSlashes;
        break;

      case ParserState::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = ParserState::Authority;
          --pointer;
        }
        break;

      case ParserState::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username,
                           static_cast<unsigned char>(b), EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return ParseOutcome::Failure;
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = ParserState::Host;
        } else {
          // Copy the run up to the next delimiter at once.
          const std::size_t run = run_length(input, pointer, [&](unsigned char b) {
            return b != '@' && b != '/' && b != '?' && b != '#' && !(special && b == '\\');
          });
          buffer.append(input.substr(static_cast<std::size_t>(pointer), run));
          pointer += static_cast<std::ptrdiff_t>(run) - 1;
        }
        break;

      case ParserState::Host:
      case ParserState::Hostname:
        if (state_override && is_file_scheme(url.scheme)) {
          --pointer;
          state = ParserState::FileHost;
        } else if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return ParseOutcome::Failure;
          if (state_override == ParserState::Hostname) return ParseOutcome::Failure;
          auto host = parse_host(buffer, special ? HostIsOpaque::No : HostIsOpaque::Yes);
          if (!host) return ParseOutcome::Failure;
          url.host = std::move(host);
          buffer.clear();
          state = ParserState::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\')) {
          --pointer;
          if (special && buffer.empty()) return ParseOutcome::Failure;
          if (state_override && buffer.empty() && (url.includes_credentials() || url.port)) {
            return ParseOutcome::Refused;
          }
          auto host = parse_host(buffer, special ? HostIsOpaque::No : HostIsOpaque::Yes);
          if (!host) return ParseOutcome::Failure;
          url.host = std::move(host);
          buffer.clear();
          state = ParserState::PathStart;
          if (state_override) return ParseOutcome::Done;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          const std::size_t run = 1 + run_length(input, pointer + 1, [&](unsigned char b) {
                                    return b != ':' && b != '[' && b != ']' && b != '/' &&
                                           b != '?' && b != '#' && !(special && b == '\\');
                                  });
          buffer.append(input.substr(static_cast<std::size_t>(pointer), run));
          pointer += static_cast<std::ptrdiff_t>(run) - 1;
        }
        break;

      case ParserState::Port:
        if (is_ascii_digit(c)) {
          // Only the value matters, and anything above 65535 fails, so it saturates.
          port_value = std::min<std::uint32_t>(
              port_value * 10 + static_cast<std::uint32_t>(c - '0'), 100000);
          port_digits = true;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\') ||
                   state_override) {
          if (port_digits) {
            if (port_value > 65535) return ParseOutcome::Failure;
            const auto port = static_cast<std::uint16_t>(port_value);
            if (default_port(url.scheme) == port) {
              url.port.reset();
            } else {
              url.port = port;
            }
            port_digits = false;
            port_value = 0;
            if (state_override) return ParseOutcome::Done;
          }
          if (state_override) return ParseOutcome::Failure;
          state = ParserState::PathStart;
          --pointer;
        } else {
          return ParseOutcome::Failure;
        }
        break;

      case ParserState::File:
        url.scheme = "file";
        special = true;
        url.host.emplace();
        if (c == '/' || c == '\\') {
          state = ParserState::FileSlash;
        } else if (base && is_file_scheme(base->scheme)) {
          url.host = base->host;
          url.path = base->path;
          url.query = base->query;
          if (c == '?') {
            url.query.emplace();
            state = ParserState::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = ParserState::Fragment;
          } else if (c != kEof) {
            url.query.reset();
            if (!starts_with_windows_drive_letter(
                    input.substr(static_cast<std::size_t>(pointer)))) {
              shorten_path(url);
            } else {
              url.path.clear();
            }
            state = ParserState::Path;
            --pointer;
          }
        } else {
          state = ParserState::Path;
          --pointer;
        }
        break;

      case ParserState::FileSlash:
        if (c == '/' || c == '\\') {
          state = ParserState::FileHost;
        } else {
          if (base && is_file_scheme(base->scheme)) {
            url.host = base->host;
            const std::string_view rest =
                c == kEof ? std::string_view{} : input.substr(static_cast<std::size_t>(pointer));
            if (!starts_with_windows_drive_letter(rest) && !base->path.empty()) {
              bool only = false;
              const std::string_view first = first_segment(base->path, only);
              if (is_normalized_windows_drive_letter(first)) append_segment(url, first);
            }
          }
          state = ParserState::Path;
          --pointer;
        }
        break;

      case ParserState::FileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (!state_override && is_windows_drive_letter(buffer)) {
            // The drive letter quirk: buffer is kept and becomes the first path segment.
            state = ParserState::Path;
          } else if (buffer.empty()) {
            url.host.emplace();
            if (state_override) return ParseOutcome::Done;
            state = ParserState::PathStart;
          } else {
            auto host = parse_host(buffer, HostIsOpaque::No);
            if (!host) return ParseOutcome::Failure;
            if (*host == "localhost") host->clear();
            url.host = std::move(host);
            if (state_override) return ParseOutcome::Done;
            buffer.clear();
            state = ParserState::PathStart;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case ParserState::PathStart:
        if (special) {
          state = ParserState::Path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!state_override && c == '?') {
          url.query.emplace();
          state = ParserState::Query;
        } else if (!state_override && c == '#') {
          url.fragment.emplace();
          state = ParserState::Fragment;
        } else if (c != kEof) {
          state = ParserState::Path;
          if (c != '/') --pointer;
        } else if (state_override && !url.host) {
          append_segment(url, "");
        }
        break;

      case ParserState::Path:
        if (c == kEof || c == '/' || (special && c == '\\') ||
            (!state_override && (c == '?' || c == '#'))) {
          const bool slash = c == '/' || (special && c == '\\');
          if (is_double_dot_segment(buffer)) {
            shorten_path(url);
            if (!slash) append_segment(url, "");
          } else if (is_single_dot_segment(buffer) && !slash) {
            append_segment(url, "");
          } else if (!is_single_dot_segment(buffer)) {
            if (is_file_scheme(url.scheme) && url.path.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            append_segment(url, buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = ParserState::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = ParserState::Fragment;
          }
        } else {
          const std::size_t run = run_length(input, pointer, [&](unsigned char b) {
            return !in_encode_set(b, EncodeSet::Path) && b != '/' && !(special && b == '\\');
          });
          if (run == 0) {
            append_encoded(buffer, static_cast<unsigned char>(c), EncodeSet::Path);
          } else {
            buffer.append(input.substr(static_cast<std::size_t>(pointer), run));
            pointer += static_cast<std::ptrdiff_t>(run) - 1;
          }
        }
        break;

      case ParserState::OpaquePath:
        if (c == '?') {
          url.query.emplace();
          state = ParserState::Query;
        } else if (c == '#') {
          url.fragment.emplace();
          state = ParserState::Fragment;
        } else if (c == ' ') {
          const std::string_view rest = remaining(pointer);
          url.path += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          const std::size_t run = 1 + run_length(input, pointer + 1, [](unsigned char b) {
                                    return b != '?' && b != '#' && b != ' ';
                                  });
          append_encoded(url.path, input.substr(static_cast<std::size_t>(pointer), run),
                         EncodeSet::C0Control);
          pointer += static_cast<std::ptrdiff_t>(run) - 1;
        }
        break;

      case ParserState::Query:
        if ((!state_override && c == '#') || c == kEof) {
          if (!url.query) url.query.emplace();
          append_encoded(*url.query, buffer, special ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = ParserState::Fragment;
          }
        } else {
          // The rest of the query, up to "#" unless a setter passed the whole value.
          const std::size_t start = static_cast<std::size_t>(pointer);
          const std::size_t end = state_override ? input.size() : input.find('#', start);
          const std::size_t stop = end == std::string_view::npos ? input.size() : end;
          buffer.append(input.substr(start, stop - start));
          pointer = static_cast<std::ptrdiff_t>(stop) - 1;
        }
        break;

      case ParserState::Fragment:
        if (c != kEof) {
          if (!url.fragment) url.fragment.emplace();
          append_encoded(*url.fragment, input.substr(static_cast<std::size_t>(pointer)),
                         EncodeSet::Fragment);
          pointer = size - 1;
        }
        break;
    }
    if (pointer >= size) break;
  }
  return ParseOutcome::Done;
}

}  // namespace velmora::url_detail
