#include "support/url/url.h"

#include <charconv>
#include <cstring>

#include "support/url/percent_encode.h"
#include "support/url/url_record.h"
#include "support/utf8.h"

namespace velmora {

using url_detail::basic_parse;
using url_detail::ParseOutcome;
using url_detail::ParserState;
using url_detail::UrlRecord;

namespace {

// The record a parse fills: one per thread, reused, so that its texts keep their storage from one
// parse to the next and a parse allocates little more than the serialization it returns. A parse
// of a very long address gives the storage back afterwards. (The parser never calls Url::parse.)
constexpr std::size_t kKeptStorage = 4096;

UrlRecord& fresh_record() {
  thread_local UrlRecord record;
  record.clear();
  return record;
}

// Gives back storage that a very long address made the reused record grow.
void trim_storage(UrlRecord& record) {
  const std::size_t storage = record.scheme.capacity() + record.username.capacity() +
                              record.password.capacity() + record.host->capacity() +
                              record.path.capacity() + record.query->capacity() +
                              record.fragment->capacity();
  if (storage > kKeptStorage) record = UrlRecord{};
}

}  // namespace

std::expected<Url, UrlError> Url::parse(std::string_view input) {
  UrlRecord& record = fresh_record();
  if (basic_parse(input, nullptr, record) != ParseOutcome::Done) {
    trim_storage(record);
    return std::unexpected(UrlError::InvalidUrl);
  }
  Url url = from_record(record);
  trim_storage(record);
  return url;
}

std::expected<Url, UrlError> Url::parse(std::string_view input, const Url& base) {
  const url_detail::BaseUrl base_view{
      .scheme = base.scheme(),
      .username = base.username(),
      .password = base.password(),
      .host = base.has_host_ ? std::optional(base.slice(base.host_start_, base.host_end_))
                             : std::nullopt,
      .port = base.port_,
      .path = base.slice(base.path_start_, base.path_end_),
      .opaque_path = base.opaque_path_,
      .query = base.query(),
  };
  UrlRecord& record = fresh_record();
  if (basic_parse(input, &base_view, record) != ParseOutcome::Done) {
    trim_storage(record);
    return std::unexpected(UrlError::InvalidUrl);
  }
  Url url = from_record(record);
  trim_storage(record);
  return url;
}

Url Url::from_record(const UrlRecord& r) {
  Url url;
  url.has_host_ = r.host.has_value();
  url.opaque_path_ = r.opaque_path;
  url.special_ = url_detail::is_special_scheme(r.scheme);
  url.port_ = r.port;
  // Room for every part and delimiter ("://", ":", "@", ":65535", "/.", "?", "#"): the
  // serialization is written once, into storage of that size, and cut to its length.
  const std::size_t most = r.scheme.size() + r.username.size() + r.password.size() +
                           r.host->size() + r.path.size() + r.query->size() + r.fragment->size() +
                           16;
  url.href_.resize_and_overwrite(most, [&](char* begin, std::size_t) {
    char* p = begin;
    const auto put = [&](std::string_view part) {
      std::memcpy(p, part.data(), part.size());
      p += part.size();
    };
    const auto here = [&] { return static_cast<std::size_t>(p - begin); };
    put(r.scheme);
    url.scheme_end_ = here();
    *p++ = ':';
    if (r.host) {
      put("//");
      url.username_start_ = here();
      put(r.username);
      url.username_end_ = url.password_start_ = url.password_end_ = here();
      if (!r.password.empty()) {
        *p++ = ':';
        url.password_start_ = here();
        put(r.password);
        url.password_end_ = here();
      }
      if (r.includes_credentials()) *p++ = '@';
      url.host_start_ = here();
      put(*r.host);
      url.host_end_ = here();
      if (r.port) {
        *p++ = ':';
        p = std::to_chars(p, p + 5, *r.port).ptr;
      }
    } else {
      url.username_start_ = url.username_end_ = url.password_start_ = url.password_end_ =
          url.host_start_ = url.host_end_ = here();
      // A path whose first segment is empty would read as an authority without the "/.".
      if (!r.opaque_path && r.path.starts_with("//")) put("/.");
    }
    url.path_start_ = here();
    put(r.path);
    url.path_end_ = here();
    if (r.query) {
      url.query_start_ = here();
      *p++ = '?';
      put(*r.query);
    }
    if (r.fragment) {
      url.fragment_start_ = here();
      *p++ = '#';
      put(*r.fragment);
    }
    return here();
  });
  return url;
}

UrlRecord Url::to_record() const {
  UrlRecord r;
  r.scheme = scheme();
  r.username = username();
  r.password = password();
  if (has_host_) r.host = std::optional(slice(host_start_, host_end_));
  r.port = port_;
  r.path = slice(path_start_, path_end_);
  r.opaque_path = opaque_path_;
  r.query = query();
  r.fragment = fragment();
  return r;
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    // The origin of the URL in the path, when that is an http or https URL.
    const auto inner = parse(slice(path_start_, path_end_));
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!special_ || s == "file") return "null";
  return std::string(slice(0, scheme_end_)) + "://" + host();
}

std::string Url::protocol() const { return std::string(slice(0, scheme_end_ + 1)); }

std::string_view Url::username() const { return slice(username_start_, username_end_); }

std::string_view Url::password() const { return slice(password_start_, password_end_); }

std::string Url::host() const {
  if (!has_host_) return {};
  return std::string(slice(host_start_, path_start_));
}

std::string Url::hostname() const { return std::string(slice(host_start_, host_end_)); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const { return std::string(slice(path_start_, path_end_)); }

std::string Url::search() const {
  if (query_start_ == npos || query_start_ + 1 == query_end()) return {};
  return std::string(slice(query_start_, query_end()));
}

std::string Url::hash() const {
  if (fragment_start_ == npos || fragment_start_ + 1 == href_.size()) return {};
  return std::string(slice(fragment_start_, href_.size()));
}

std::string_view Url::scheme() const { return slice(0, scheme_end_); }

bool Url::has_host() const { return has_host_; }

std::optional<std::uint16_t> Url::port_number() const { return port_; }

bool Url::has_opaque_path() const { return opaque_path_; }

bool Url::is_special() const { return special_; }

std::optional<std::string_view> Url::query() const {
  if (query_start_ == npos) return std::nullopt;
  return slice(query_start_ + 1, query_end());
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == npos) return std::nullopt;
  return slice(fragment_start_ + 1, href_.size());
}

bool Url::set_href(std::string_view value) {
  auto parsed = parse(value);
  if (!parsed) return false;
  *this = std::move(*parsed);
  return true;
}

namespace {

// Runs the parser with a state override on the record; the record keeps whatever the parser
// changed, also on failure (a host may be set although its port was refused).
bool run_override(UrlRecord& record, std::string_view input, ParserState state) {
  return basic_parse(input, nullptr, record, state) == ParseOutcome::Done;
}

}  // namespace

bool Url::set_protocol(std::string_view value) {
  UrlRecord record = to_record();
  std::string input(value);
  input += ':';
  const bool done = run_override(record, input, ParserState::SchemeStart);
  *this = from_record(record);
  return done;
}

// The username and password setters: the standard's "set the username" and "set the password"
// differ only in the part they write.
bool Url::set_credential(std::string UrlRecord::*part, std::string_view value) {
  UrlRecord record = to_record();
  if (record.cannot_have_credentials_or_port()) return false;
  std::string& text = record.*part;
  text.clear();
  url_detail::append_encoded(text, utf8_lossy(value), url_detail::EncodeSet::Userinfo);
  *this = from_record(record);
  return true;
}

bool Url::set_username(std::string_view value) {
  return set_credential(&UrlRecord::username, value);
}

bool Url::set_password(std::string_view value) {
  return set_credential(&UrlRecord::password, value);
}

bool Url::set_host(std::string_view value) {
  if (opaque_path_) return false;
  UrlRecord record = to_record();
  const bool done = run_override(record, value, ParserState::Host);
  *this = from_record(record);
  return done;
}

bool Url::set_hostname(std::string_view value) {
  if (opaque_path_) return false;
  UrlRecord record = to_record();
  const bool done = run_override(record, value, ParserState::Hostname);
  *this = from_record(record);
  return done;
}

bool Url::set_port(std::string_view value) {
  UrlRecord record = to_record();
  if (record.cannot_have_credentials_or_port()) return false;
  bool done = true;
  if (value.empty()) {
    record.port.reset();
  } else {
    done = run_override(record, value, ParserState::Port);
  }
  *this = from_record(record);
  return done;
}

bool Url::set_pathname(std::string_view value) {
  if (opaque_path_) return false;
  UrlRecord record = to_record();
  record.path.clear();
  const bool done = run_override(record, value, ParserState::PathStart);
  *this = from_record(record);
  return done;
}

// The search and hash setters: the standard's two differ only in the part they write, the
// leading character they drop and the state they start in.
void Url::set_query_or_fragment(url_detail::OptionalText UrlRecord::*part, char lead,
                                std::string_view value) {
  UrlRecord record = to_record();
  url_detail::OptionalText& text = record.*part;
  if (value.empty()) {
    text.reset();
  } else {
    if (value.front() == lead) value.remove_prefix(1);
    text.emplace();
    const ParserState state = lead == '?' ? ParserState::Query : ParserState::Fragment;
    static_cast<void>(run_override(record, value, state));
  }
  *this = from_record(record);
}

void Url::set_search(std::string_view value) {
  set_query_or_fragment(&UrlRecord::query, '?', value);
}

void Url::set_hash(std::string_view value) {
  set_query_or_fragment(&UrlRecord::fragment, '#', value);
}

}  // namespace velmora
