// The URL record the basic URL parser works on, and the parser itself. Internal to the URL
// module: the public type is velmora::Url, which keeps only the serialization and offsets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::url_detail {

// A comparison of views checks the length first, which keeps the hot paths cheap.
[[nodiscard]] inline bool is_file_scheme(std::string_view scheme) { return scheme == "file"; }

// A text that may be absent, like std::optional<std::string>, but that keeps its storage when it
// is emptied or made absent, so that a record used for one parse after another stops allocating.
class OptionalText {
 public:
  OptionalText() = default;

  [[nodiscard]] bool has_value() const { return present_; }
  explicit operator bool() const { return present_; }
  [[nodiscard]] std::string& operator*() { return text_; }
  [[nodiscard]] const std::string& operator*() const { return text_; }
  [[nodiscard]] std::string* operator->() { return &text_; }
  [[nodiscard]] const std::string* operator->() const { return &text_; }

  void emplace() {
    text_.clear();
    present_ = true;
  }
  void reset() {
    text_.clear();
    present_ = false;
  }
  OptionalText& operator=(std::optional<std::string_view> value) {
    present_ = value.has_value();
    text_.assign(value.value_or(std::string_view{}));
    return *this;
  }
  // Takes the text's storage: the host parser's result is moved in, not copied.
  OptionalText& operator=(std::optional<std::string>&& value) {
    present_ = value.has_value();
    if (present_) {
      text_ = std::move(*value);
    } else {
      text_.clear();
    }
    return *this;
  }

 private:
  std::string text_;
  bool present_ = false;
};

struct UrlRecord {
  std::string scheme;
  std::string username;
  std::string password;
  OptionalText host;  // serialized; absent is the null host
  std::optional<std::uint16_t> port;
  // The serialized path: an opaque path as is, otherwise "/" before every segment, so an
  // empty list is "" and the list of one empty segment is "/".
  std::string path;
  bool opaque_path = false;
  OptionalText query;
  OptionalText fragment;

  [[nodiscard]] bool includes_credentials() const { return !username.empty() || !password.empty(); }
  [[nodiscard]] bool cannot_have_credentials_or_port() const {
    return !host || host->empty() || is_file_scheme(scheme);
  }
  // Back to a fresh record, keeping the storage of its texts.
  void clear() {
    scheme.clear();
    username.clear();
    password.clear();
    host.reset();
    port.reset();
    path.clear();
    opaque_path = false;
    query.reset();
    fragment.reset();
  }
};

// A base URL as the parser reads it: views of another URL's components. The parser only copies
// from a base, so a parsed Url can serve as one without being turned into a record first.
struct BaseUrl {
  std::string_view scheme;
  std::string_view username;
  std::string_view password;
  std::optional<std::string_view> host;
  std::optional<std::uint16_t> port;
  std::string_view path;  // serialized, as in UrlRecord
  bool opaque_path = false;
  std::optional<std::string_view> query;
};

enum class ParserState : std::uint8_t {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Hostname,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

enum class ParseOutcome : std::uint8_t {
  Done,     // parsed, or the state override finished its change
  Refused,  // a state override returned early and left the URL as it was
  Failure,  // the standard's failure
};

[[nodiscard]] bool is_special_scheme(std::string_view scheme);
[[nodiscard]] std::optional<std::uint16_t> default_port(std::string_view scheme);

// The basic URL parser. Without a state override, url must be a fresh record. With one, url is
// changed in place as the standard describes (it may be partly changed on failure).
[[nodiscard]] ParseOutcome basic_parse(std::string_view input, const BaseUrl* base, UrlRecord& url,
                                       std::optional<ParserState> state_override = std::nullopt);

}  // namespace velmora::url_detail
