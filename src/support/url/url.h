// A URL as the WHATWG URL Standard defines it: the basic URL parser (with and without a base),
// the serializer, the component getters and the setters with the standard's state overrides.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

namespace url_detail {
struct UrlRecord;
class OptionalText;
}  // namespace url_detail

enum class UrlError {
  InvalidUrl,  // the basic URL parser returned failure
};

class Url {
 public:
  // Parses input as an absolute URL, or relative to base.
  [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input);
  [[nodiscard]] static std::expected<Url, UrlError> parse(std::string_view input, const Url& base);

  // The serialization (the href getter).
  [[nodiscard]] const std::string& href() const { return href_; }

  // The standard's getters of the URL object.
  [[nodiscard]] std::string origin() const;
  [[nodiscard]] std::string protocol() const;  // scheme followed by ":"
  [[nodiscard]] std::string_view username() const;
  [[nodiscard]] std::string_view password() const;
  [[nodiscard]] std::string host() const;      // host, with ":port" when a port is set
  [[nodiscard]] std::string hostname() const;  // host without port; "" when there is none
  [[nodiscard]] std::string port() const;      // "" when there is none
  [[nodiscard]] std::string pathname() const;
  [[nodiscard]] std::string search() const;  // "" when the query is absent or empty, else "?"+q
  [[nodiscard]] std::string hash() const;    // "" when the fragment is absent or empty

  // The record's own components, for code that must tell absent from empty.
  [[nodiscard]] std::string_view scheme() const;  // lower case, without ":"
  [[nodiscard]] bool has_host() const;            // host is not null (it may be empty)
  [[nodiscard]] std::optional<std::uint16_t> port_number() const;
  [[nodiscard]] bool has_opaque_path() const;
  [[nodiscard]] bool is_special() const;
  [[nodiscard]] std::optional<std::string_view> query() const;     // nullopt: no "?"
  [[nodiscard]] std::optional<std::string_view> fragment() const;  // nullopt: no "#"

  // Setters with the standard's state overrides. Each returns false when the standard leaves
  // the URL unchanged because the new value is refused (for example a scheme change from a
  // special to a non-special scheme, or a host on a URL with an opaque path). Where the standard
  // keeps part of a value, the part stays and the setter still returns false: set_host("h:99999")
  // sets the host and refuses the port.
  bool set_href(std::string_view value);
  bool set_protocol(std::string_view value);
  bool set_username(std::string_view value);
  bool set_password(std::string_view value);
  bool set_host(std::string_view value);
  bool set_hostname(std::string_view value);
  bool set_port(std::string_view value);  // "" removes the port
  bool set_pathname(std::string_view value);
  void set_search(std::string_view value);
  void set_hash(std::string_view value);

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  static constexpr std::size_t npos = std::string::npos;

  [[nodiscard]] static Url from_record(const url_detail::UrlRecord& record);
  [[nodiscard]] url_detail::UrlRecord to_record() const;
  bool set_credential(std::string url_detail::UrlRecord::*part, std::string_view value);
  void set_query_or_fragment(url_detail::OptionalText url_detail::UrlRecord::*part, char lead,
                             std::string_view value);
  [[nodiscard]] std::string_view slice(std::size_t begin, std::size_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }
  [[nodiscard]] std::size_t query_end() const {
    return fragment_start_ == npos ? href_.size() : fragment_start_;
  }

  // The serialization and where its components lie in it:
  // scheme ":" ["//" [username [":" password] "@"] hostname [":" port]] ["/."] path
  // ["?" query] ["#" fragment]. Without a host, the host and credential ranges are empty.
  std::string href_;
  std::size_t scheme_end_ = 0;  // the ":" after the scheme
  std::size_t username_start_ = 0;
  std::size_t username_end_ = 0;
  std::size_t password_start_ = 0;
  std::size_t password_end_ = 0;
  std::size_t host_start_ = 0;
  std::size_t host_end_ = 0;
  std::size_t path_start_ = 0;
  std::size_t path_end_ = 0;
  std::size_t query_start_ = npos;     // the "?", npos when the query is absent
  std::size_t fragment_start_ = npos;  // the "#", npos when the fragment is absent
  std::optional<std::uint16_t> port_;
  bool has_host_ = false;
  bool opaque_path_ = false;
  bool special_ = false;
};

}  // namespace velmora
