// Points in time with a UTC offset, read from RFC 3339 date-time texts.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::updater {

struct PublicationTime {
  std::chrono::sys_time<std::chrono::nanoseconds> utc;  // the instant
  std::chrono::minutes offset{0};                       // local time = utc + offset
  friend bool operator==(const PublicationTime&, const PublicationTime&) = default;
};

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM)" ("t" and "z" also accepted). The
// error is a short description of what is wrong.
[[nodiscard]] std::expected<PublicationTime, std::string> parse_rfc3339(std::string_view text);

}  // namespace velmora::updater
