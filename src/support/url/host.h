// The URL Standard's host parser: domains (through domain to ASCII), IPv4 in all its number
// forms, IPv6 and opaque hosts. Results are the host's serialization.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::url_detail {

enum class HostIsOpaque { No, Yes };

// input is UTF-8 (the bytes between the authority's delimiters). nullopt: failure.
[[nodiscard]] std::optional<std::string> parse_host(std::string_view input, HostIsOpaque opaque);
// The same into out, whose storage is reused; false: failure, with out left in any state.
[[nodiscard]] bool parse_host(std::string_view input, HostIsOpaque opaque, std::string& out);

// Domain to ASCII with beStrict false; domain is UTF-8 (invalid sequences fail).
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace velmora::url_detail
