// IPv4 and IPv6 address parsing and serialization as the URL Standard's host parser does it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::url_detail {

// True when the last label of a domain is a number, so the host must parse as IPv4.
[[nodiscard]] bool ends_in_a_number(std::string_view domain);

[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);
[[nodiscard]] std::string serialize_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;
[[nodiscard]] std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// Without the brackets.
[[nodiscard]] std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace velmora::url_detail
