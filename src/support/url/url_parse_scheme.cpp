// The basic URL parser's scheme and authority states: the scheme, the choice between an
// absolute and a relative URL, the slashes before an authority, the credentials, and the
// leading slashes of file URLs.
#include "support/url/percent_encode.h"
#include "support/url/url_parser.h"

namespace velmora::url_detail {
namespace {

constexpr bool is_scheme_code_point(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.';
}

}  // namespace

Parser::Step Parser::scheme_start(int c) {
  if (is_ascii_alpha(c)) {
    buffer_.push_back(ascii_lower(static_cast<char>(c)));
    state_ = ParserState::Scheme;
  } else if (!state_override_) {
    state_ = ParserState::NoScheme;
    --pointer_;
  } else {
    return ParseOutcome::Failure;
  }
  return std::nullopt;
}

Parser::Step Parser::scheme(int c) {
  if (is_scheme_code_point(c)) {
    // Fast path: the rest of the run of scheme code points in one step. Each would only be
    // lowered and appended, so the buffer ends the same.
    std::size_t end = at() + 1;
    while (end < input_.size() && is_scheme_code_point(static_cast<unsigned char>(input_[end]))) {
      ++end;
    }
    const std::string_view run = input_.substr(at(), end - at());
    const std::size_t from = buffer_.size();
    buffer_.append(run);
    // Through a plain pointer, so that the buffer's size is not read again for every byte.
    char* lowered = buffer_.data() + from;
    for (const char b : run) *lowered++ = ascii_lower(b);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  } else if (c == ':') {
    const bool buffer_special = is_special_scheme(buffer_);
    if (state_override_) {
      if (special_ != buffer_special) return ParseOutcome::Refused;
      if ((url_.includes_credentials() || url_.port) && is_file_scheme(buffer_)) {
        return ParseOutcome::Refused;
      }
      if (is_file_scheme(url_.scheme) && url_.host && url_.host->empty()) {
        return ParseOutcome::Refused;
      }
    }
    url_.scheme = std::move(buffer_);
    buffer_.clear();
    special_ = buffer_special;
    if (state_override_) {
      if (url_.port && url_.port == default_port(url_.scheme)) url_.port.reset();
      return ParseOutcome::Done;
    }
    if (is_file_scheme(url_.scheme)) {
      state_ = ParserState::File;
    } else if (special_ && base_ && base_->scheme == url_.scheme) {
      state_ = ParserState::SpecialRelativeOrAuthority;
    } else if (special_) {
      state_ = ParserState::SpecialAuthoritySlashes;
    } else if (remaining().starts_with('/')) {
      state_ = ParserState::PathOrAuthority;
      ++pointer_;
    } else {
      url_.path.clear();
      url_.opaque_path = true;
      state_ = ParserState::OpaquePath;
    }
  } else if (!state_override_) {
    buffer_.clear();
    state_ = ParserState::NoScheme;
    pointer_ = -1;  // start over from the first code point
  } else {
    return ParseOutcome::Failure;
  }
  return std::nullopt;
}

Parser::Step Parser::no_scheme(int c) {
  if (!base_ || (base_->opaque_path && c != '#')) return ParseOutcome::Failure;
  if (base_->opaque_path && c == '#') {
    url_.scheme = base_->scheme;
    special_ = is_special_scheme(url_.scheme);
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    url_.fragment.emplace();
    state_ = ParserState::Fragment;
  } else if (!is_file_scheme(base_->scheme)) {
    state_ = ParserState::Relative;
    --pointer_;
  } else {
    state_ = ParserState::File;
    --pointer_;
  }
  return std::nullopt;
}

Parser::Step Parser::special_relative_or_authority(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    state_ = ParserState::SpecialAuthorityIgnoreSlashes;
    ++pointer_;
  } else {
    state_ = ParserState::Relative;
    --pointer_;
  }
  return std::nullopt;
}

Parser::Step Parser::path_or_authority(int c) {
  if (c == '/') {
    state_ = ParserState::Authority;
  } else {
    state_ = ParserState::Path;
    --pointer_;
  }
  return std::nullopt;
}

Parser::Step Parser::relative(int c) {
  url_.scheme = base_->scheme;
  special_ = is_special_scheme(url_.scheme);
  if (c == '/' || (special_ && c == '\\')) {
    state_ = ParserState::RelativeSlash;
    return std::nullopt;
  }
  url_.username = base_->username;
  url_.password = base_->password;
  url_.host = base_->host;
  url_.port = base_->port;
  url_.path = base_->path;
  url_.query = base_->query;
  if (!enter_query_or_fragment(c) && c != kEof) {
    url_.query.reset();
    shorten_path(url_);
    state_ = ParserState::Path;
    --pointer_;
  }
  return std::nullopt;
}

Parser::Step Parser::relative_slash(int c) {
  if (special_ && (c == '/' || c == '\\')) {
    state_ = ParserState::SpecialAuthorityIgnoreSlashes;
  } else if (c == '/') {
    state_ = ParserState::Authority;
  } else {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    state_ = ParserState::Path;
    --pointer_;
  }
  return std::nullopt;
}

Parser::Step Parser::special_authority_slashes(int c) {
  if (c == '/' && remaining().starts_with('/')) {
    ++pointer_;
  } else {
    --pointer_;
  }
  state_ = ParserState::SpecialAuthorityIgnoreSlashes;
  return std::nullopt;
}

Parser::Step Parser::special_authority_ignore_slashes(int c) {
  if (c != '/' && c != '\\') {
    state_ = ParserState::Authority;
    --pointer_;
  }
  return std::nullopt;
}

// The standard copies the authority into the buffer code point by code point, turns the buffer
// into credentials at each "@", and at the authority's end goes back to the start of what follows
// the last "@" to read the host. Here the authority's end and its last "@" are found first: the
// credentials are everything before that "@" (an earlier "@" is encoded as "%40", as the standard's
// "%40" prefix gives), and the host state starts right after it, where the standard's going back
// lands. Without an "@" the host state starts at once, as the standard's going back to the start
// does.
Parser::Step Parser::authority(int /*c*/) {
  std::size_t last_at = std::string_view::npos;
  std::size_t end = at();
  for (;; ++end) {
    end = detail::find_byte<'/', '?', '#', '\\', '@'>(input_, end);
    if (end == input_.size()) break;
    const char b = input_[end];
    if (b == '@') {
      last_at = end;
    } else if (b != '\\' || special_) {
      break;
    }
  }
  if (last_at != std::string_view::npos) {
    if (last_at + 1 == end) return ParseOutcome::Failure;  // credentials but no host
    for (std::size_t i = at(); i < last_at; ++i) {
      const auto b = static_cast<unsigned char>(input_[i]);
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_encoded(password_token_seen_ ? url_.password : url_.username, b, EncodeSet::Userinfo);
    }
    at_sign_seen_ = true;
    pointer_ = static_cast<std::ptrdiff_t>(last_at);
  } else {
    --pointer_;
  }
  state_ = ParserState::Host;
  return std::nullopt;
}

Parser::Step Parser::file(int c) {
  url_.scheme = "file";
  special_ = true;
  url_.host.emplace();
  if (c == '/' || c == '\\') {
    state_ = ParserState::FileSlash;
  } else if (base_ && is_file_scheme(base_->scheme)) {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (!enter_query_or_fragment(c) && c != kEof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(input_.substr(at()))) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
      state_ = ParserState::Path;
      --pointer_;
    }
  } else {
    state_ = ParserState::Path;
    --pointer_;
  }
  return std::nullopt;
}

Parser::Step Parser::file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = ParserState::FileHost;
    return std::nullopt;
  }
  if (base_ && is_file_scheme(base_->scheme)) {
    url_.host = base_->host;
    const std::string_view rest = c == kEof ? std::string_view{} : input_.substr(at());
    if (!starts_with_windows_drive_letter(rest) && !base_->path.empty()) {
      bool only = false;
      const std::string_view first = first_segment(base_->path, only);
      if (is_normalized_windows_drive_letter(first)) append_segment(first);
    }
  }
  state_ = ParserState::Path;
  --pointer_;
  return std::nullopt;
}

}  // namespace velmora::url_detail
