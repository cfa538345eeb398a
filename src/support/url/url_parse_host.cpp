// The basic URL parser's host states (host, hostname, file host) and the port state.
#include <algorithm>

#include "support/url/host.h"
#include "support/url/percent_encode.h"
#include "support/url/url_parser.h"

namespace velmora::url_detail {

// The standard appends the host's code points to the buffer one at a time; they always form one
// stretch of the input, so the state keeps where the stretch starts and how long it is, and the
// host parser reads it in place. A run up to the next byte that the state must look at is taken
// in one step: every byte in it would only be appended.
// Parses text into the record's host. A whole-URL parse writes it in place and so reuses the
// host's storage (a failure fails the whole parse, so a half-written host is never seen); a
// setter keeps the old host until the new one has parsed.
bool Parser::take_host(std::string_view text, HostIsOpaque opaque) {
  if (!state_override_) {
    url_.host.emplace();
    return parse_host(text, opaque, *url_.host);
  }
  auto parsed = parse_host(text, opaque);
  if (!parsed) return false;
  url_.host = std::move(parsed);
  return true;
}

Parser::Step Parser::host(int c) {
  if (state_override_ && is_file_scheme(url_.scheme)) {
    --pointer_;
    state_ = ParserState::FileHost;
    return std::nullopt;
  }
  const std::string_view text = input_.substr(host_start_, host_length_);
  if (c == ':' && !inside_brackets_) {
    if (text.empty()) return ParseOutcome::Failure;
    if (state_override_ == ParserState::Hostname) return ParseOutcome::Failure;
    if (!take_host(text, special_ ? HostIsOpaque::No : HostIsOpaque::Yes)) {
      return ParseOutcome::Failure;
    }
    host_length_ = 0;
    state_ = ParserState::Port;
  } else if (is_special_delimiter(c)) {
    --pointer_;
    if (special_ && text.empty()) return ParseOutcome::Failure;
    if (state_override_ && text.empty() && (url_.includes_credentials() || url_.port)) {
      return ParseOutcome::Refused;
    }
    if (!take_host(text, special_ ? HostIsOpaque::No : HostIsOpaque::Yes)) {
      return ParseOutcome::Failure;
    }
    host_length_ = 0;
    state_ = ParserState::PathStart;
    if (state_override_) return ParseOutcome::Done;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    if (host_length_ == 0) host_start_ = at();
    std::size_t end = at() + 1;
    for (;; ++end) {
      end = detail::find_byte<':', '[', ']', '/', '?', '#', '\\'>(input_, end);
      if (end == input_.size() || input_[end] != '\\' || special_) break;
    }
    host_length_ = end - host_start_;
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }
  return std::nullopt;
}

Parser::Step Parser::file_host(int c) {
  if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
    if (host_length_ == 0) host_start_ = at();
    ++host_length_;
    return std::nullopt;
  }
  --pointer_;
  const std::string_view text = input_.substr(host_start_, host_length_);
  if (!state_override_ && is_windows_drive_letter(text)) {
    // The drive letter quirk: the text is not a host but the first path segment.
    buffer_.assign(text);
    state_ = ParserState::Path;
  } else if (text.empty()) {
    url_.host.emplace();
    if (state_override_) return ParseOutcome::Done;
    state_ = ParserState::PathStart;
  } else {
    if (!take_host(text, HostIsOpaque::No)) return ParseOutcome::Failure;
    if (*url_.host == "localhost") url_.host->clear();
    if (state_override_) return ParseOutcome::Done;
    host_length_ = 0;
    state_ = ParserState::PathStart;
  }
  return std::nullopt;
}

Parser::Step Parser::port(int c) {
  if (is_ascii_digit(c)) {
    // Only the value matters, and anything above 65535 fails, so it saturates.
    port_value_ =
        std::min<std::uint32_t>(port_value_ * 10 + static_cast<std::uint32_t>(c - '0'), 100000);
    port_digits_ = true;
  } else if (is_special_delimiter(c) || state_override_) {
    if (port_digits_) {
      if (port_value_ > 65535) return ParseOutcome::Failure;
      const auto value = static_cast<std::uint16_t>(port_value_);
      if (default_port(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = value;
      }
      port_digits_ = false;
      port_value_ = 0;
      if (state_override_) return ParseOutcome::Done;
    }
    if (state_override_) return ParseOutcome::Failure;
    state_ = ParserState::PathStart;
    --pointer_;
  } else {
    return ParseOutcome::Failure;
  }
  return std::nullopt;
}

}  // namespace velmora::url_detail
