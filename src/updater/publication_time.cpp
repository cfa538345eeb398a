/*
 * Parses RFC 3339 date-time text by fixed positions: the date in columns 0 to 9, the time in 11 to
 * 18, then an optional fraction and a required offset. Each stage returns a short error text at
 * its first failure. The result is a nanosecond UTC instant plus the offset it was written with. A
 * leap second is read as the last nanosecond of its minute, and instants that nanoseconds cannot
 * hold are refused.
 */
#include "updater/publication_time.h"

#include <optional>

namespace velmora::updater {
namespace {

// Reads exactly n digits at pos.
std::optional<int> digits(std::string_view text, std::size_t pos, std::size_t n) {
  // A field that runs past the end fails instead of reading out of bounds.
  if (pos + n > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    // Only ASCII digits count, so a sign or a space inside a field fails.
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool at(std::string_view text, std::size_t pos, char c) {
  return pos < text.size() && text[pos] == c;
}

}  // namespace

std::expected<PublicationTime, std::string> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  const auto fail = [](std::string what) { return std::unexpected(std::move(what)); };

  // full-date
  const auto year = digits(text, 0, 4);
  const auto month = digits(text, 5, 2);
  const auto day = digits(text, 8, 2);
  if (!year || !at(text, 4, '-') || !month || !at(text, 7, '-') || !day) {
    return fail("expected a date of the form YYYY-MM-DD");
  }
  const year_month_day date{std::chrono::year{*year}, std::chrono::month{unsigned(*month)},
                            std::chrono::day{unsigned(*day)}};
  // ok() refuses month 0 or 13 and days past the month's end.
  if (!date.ok()) return fail("the date does not exist");

  // "T" separator and partial-time with seconds
  if (text.size() == 10) return fail("the time is missing");
  if (!at(text, 10, 'T') && !at(text, 10, 't')) return fail("expected `T` after the date");
  const auto hour = digits(text, 11, 2);
  const auto minute = digits(text, 14, 2);
  const auto second = digits(text, 17, 2);
  if (!hour || !at(text, 13, ':') || !minute || !at(text, 16, ':') || !second) {
    return fail("expected a time of the form HH:MM:SS");
  }
  // A leap second (60) is allowed at the end of a minute and read as its last nanosecond.
  if (*hour > 23 || *minute > 59 || *second > 60 || (*second == 60 && *minute != 59)) {
    return fail("the time does not exist");
  }
  // Position 19 is just past the seconds.
  std::size_t pos = 19;
  std::int64_t nanos = 0;
  if (at(text, pos, '.')) {
    ++pos;
    std::size_t count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      // Digits beyond the ninth are consumed but dropped, which truncates rather than rounds:
      // ".1234567891" gives 123456789 ns.
      if (count < 9) nanos = nanos * 10 + (text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return fail("expected digits after the decimal point");
    // Pads the fraction to nine digits: ".5" reads 5, then is multiplied by 10 eight times to give
    // 500000000 ns.
    for (std::size_t i = count; i < 9; ++i) nanos *= 10;
  }

  // time-offset
  minutes offset{0};
  if (at(text, pos, 'Z') || at(text, pos, 'z')) {
    ++pos;
  } else if (at(text, pos, '+') || at(text, pos, '-')) {
    const bool negative = text[pos] == '-';
    const auto off_hour = digits(text, pos + 1, 2);
    const auto off_minute = digits(text, pos + 4, 2);
    if (!off_hour || !at(text, pos + 3, ':') || !off_minute || *off_hour > 23 || *off_minute > 59) {
      return fail("expected an offset of the form +HH:MM or -HH:MM");
    }
    // For example, "+05:30" gives 330 minutes and "-05:30" gives -330.
    offset = hours{*off_hour} + minutes{*off_minute};
    if (negative) offset = -offset;
    // Skips the sign, HH, the colon and MM: six characters.
    pos += 6;
  } else {
    return fail("the offset is missing");
  }
  // Anything after the offset, even a space, is refused.
  if (pos != text.size()) return fail("unexpected text after the offset");

  // A leap second becomes 59 s plus 999999999 ns.
  const int whole_seconds = *second == 60 ? 59 : *second;
  if (*second == 60) nanos = 999'999'999;
  // The instant is counted in nanoseconds, which reach from 1677 to 2262 only: the date is
  // reckoned in whole seconds first, and a time outside that span is refused.
  const sys_seconds utc_seconds =
      sys_days{date} + hours{*hour} + minutes{*minute} + seconds{whole_seconds} - offset;
  // Subtracting the offset turns local time into UTC: 10:00:00+02:00 is 08:00:00 UTC. The limit is
  // the largest whole-second count nanoseconds can hold, minus one second, so adding up to
  // 999999999 ns cannot overflow.
  constexpr auto kLimit = duration_cast<seconds>(nanoseconds::max()) - seconds{1};
  if (utc_seconds.time_since_epoch() > kLimit || utc_seconds.time_since_epoch() < -kLimit) {
    return fail("the time lies outside the years 1678 to 2261");
  }
  // The offset is kept so that the local time can be rebuilt as utc + offset.
  return PublicationTime{time_point_cast<nanoseconds>(utc_seconds) + nanoseconds{nanos}, offset};
}

}  // namespace velmora::updater
