// Canonicalization of URL pattern component texts through the URL parser: the encoding
// callbacks of the component parser and the steps that process a URL pattern dictionary.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {

[[nodiscard]] std::expected<std::string, PatternError> canonicalize_protocol(std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_username(std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_password(std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_hostname(std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_ipv6_hostname(std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_port(
    std::string_view value, std::optional<std::string_view> protocol = std::nullopt);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_pathname(std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_opaque_pathname(
    std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_search(std::string_view);
[[nodiscard]] std::expected<std::string, PatternError> canonicalize_hash(std::string_view);

[[nodiscard]] bool is_special_scheme(std::string_view scheme);
// The special scheme's default port as text ("" for none).
[[nodiscard]] std::string_view special_scheme_default_port(std::string_view scheme);

}  // namespace velmora::urlpattern
