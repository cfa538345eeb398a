/*
 * Parses SemVer text by splitting off the build metadata at the first "+", then the pre-release at
 * the first "-" of what remains, and then the three dot-separated numbers. parse_number and
 * parse_identifiers each return the first error they meet, quoting the offending text. to_string
 * joins the parts back with the same separators. The ordering compares the numbers, then the
 * pre-release lists, then the build lists. Both lists go through compare_lists and
 * compare_identifier, so build metadata breaks ties that precedence alone leaves equal.
 */
#include "support/semver.h"

#include <algorithm>

#include "support/ascii.h"
#include "support/concat.h"

namespace velmora {
namespace {

bool is_identifier_char(char c) { return is_ascii_alphanumeric(c) || c == '-'; }

bool is_numeric(std::string_view id) {
  // An empty identifier is not numeric; callers refuse empty text separately.
  return !id.empty() && std::ranges::all_of(id, [](char c) { return is_ascii_digit(c); });
}

std::expected<std::uint64_t, SemVerError> parse_number(std::string_view text,
                                                       std::string_view what) {
  if (!is_numeric(text)) {
    return std::unexpected(
        SemVerError{"invalid " + std::string(what) + " number: `" + std::string(text) + "`"});
  }
  // "0" alone is accepted; "01" is refused.
  if (text.size() > 1 && text.front() == '0') {
    return std::unexpected(SemVerError{"invalid leading zero in " + std::string(what) +
                                       " number: `" + std::string(text) + "`"});
  }
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks overflow before computing value * 10 + digit. For "18446744073709551615" the last
    // step has value 1844674407370955161 and digit 5, and the bound (UINT64_MAX - 5) / 10 is equal
    // to value, so it passes. A final 6 lowers the bound to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) {
      return std::unexpected(
          SemVerError{std::string(what) + " number is too large: `" + std::string(text) + "`"});
    }
    value = value * 10 + digit;
  }
  return value;
}

enum class LeadingZeros { Refused, Allowed };

std::expected<std::vector<std::string>, SemVerError> parse_identifiers(std::string_view text,
                                                                       std::string_view what,
                                                                       LeadingZeros zeros) {
  std::vector<std::string> ids;
  while (true) {
    // With no dot, find gives npos and substr takes the rest. "a..b", a trailing "a." and an empty
    // list all yield an empty id and fail.
    const std::size_t dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    if (id.empty()) {
      return std::unexpected(SemVerError{"empty " + std::string(what) + " identifier"});
    }
    if (!std::ranges::all_of(id, is_identifier_char)) {
      return std::unexpected(SemVerError{"invalid character in " + std::string(what) +
                                         " identifier: `" + std::string(id) + "`"});
    }
    // Only all-digit identifiers are checked: "0a" is alphanumeric and allowed, while "01" is
    // refused in a pre-release and kept in build metadata.
    if (zeros == LeadingZeros::Refused && is_numeric(id) && id.size() > 1 && id.front() == '0') {
      return std::unexpected(SemVerError{"invalid leading zero in " + std::string(what) +
                                         " identifier: `" + std::string(id) + "`"});
    }
    ids.emplace_back(id);
    // The loop ends only here or on an error.
    if (dot == std::string_view::npos) return ids;
    text.remove_prefix(dot + 1);
  }
}

// Numeric identifiers of any length by value: without leading zeros, the shorter digit run is
// the smaller number, and runs of equal length compare as text.
std::strong_ordering compare_numeric_value(std::string_view a, std::string_view b) {
  // An all-zero run strips to empty, so "0" and "00" compare as equal value.
  const auto strip = [](std::string_view s) {
    const std::size_t first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view{} : s.substr(first);
  };
  a = strip(a);
  b = strip(b);
  // For example "9" against "10": the lengths 1 and 2 decide, so 9 is lower.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Byte-wise over the common length, then the shorter text lower. The character traits of
// char compare as unsigned bytes (as memcmp does).
std::strong_ordering compare_bytes(std::string_view a, std::string_view b) {
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = is_numeric(a);
  const bool b_numeric = is_numeric(b);
  if (a_numeric && b_numeric) {
    if (const auto by_value = compare_numeric_value(a, b); by_value != 0) return by_value;
    // Equal value (only build metadata may carry leading zeros): the longer text ranks higher.
    return a.size() <=> b.size();
  }
  // A numeric identifier ranks below an alphanumeric one: "1" < "a".
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_bytes(a, b);
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the common prefix is equal, the shorter list is lower: "alpha" < "alpha.1".
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) {
    if (!out.empty()) out += '.';
    out += id;
  }
  return out;
}

}  // namespace

std::expected<SemVer, SemVerError> SemVer::parse(std::string_view text) {
  if (text.empty()) return std::unexpected(SemVerError{"empty version"});
  SemVer v;

  std::string_view core = text;
  std::string_view build_text;
  std::string_view pre_text;
  bool has_build = false;
  bool has_pre = false;
  // "+" is split first, so a "-" in build metadata stays there: "1.0.0+a-b" has no pre-release and
  // the build list ["a-b"].
  if (const std::size_t plus = core.find('+'); plus != std::string_view::npos) {
    build_text = core.substr(plus + 1);
    core = core.substr(0, plus);
    has_build = true;
  }
  // The first "-" ends the core: pre-release identifiers may hold "-" themselves.
  if (const std::size_t dash = core.find('-'); dash != std::string_view::npos) {
    pre_text = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  const std::size_t dot1 = core.find('.');
  const std::size_t dot2 = dot1 == std::string_view::npos ? dot1 : core.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos) {
    return std::unexpected(
        SemVerError{"expected major.minor.patch, found `" + std::string(core) + "`"});
  }
  auto major = parse_number(core.substr(0, dot1), "major");
  if (!major) return std::unexpected(major.error());
  auto minor = parse_number(core.substr(dot1 + 1, dot2 - dot1 - 1), "minor");
  if (!minor) return std::unexpected(minor.error());
  auto patch = parse_number(core.substr(dot2 + 1), "patch");
  if (!patch) return std::unexpected(patch.error());
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;

  // has_pre is tested rather than an empty pre_text, so "1.0.0-" fails as an empty identifier
  // instead of reading as a release.
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, "pre-release", LeadingZeros::Refused);
    if (!ids) return std::unexpected(ids.error());
    v.pre_release = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, "build metadata", LeadingZeros::Allowed);
    if (!ids) return std::unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out =
      std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // A separator is written only for a non-empty list.
  if (!pre_release.empty()) out += concat("-", join(pre_release));
  if (!build.empty()) out += concat("+", join(build));
  return out;
}

std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) {
  if (const auto c = a.major <=> b.major; c != 0) return c;
  if (const auto c = a.minor <=> b.minor; c != 0) return c;
  if (const auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above any pre-release of the same version.
  if (a.pre_release.empty() != b.pre_release.empty()) {
    // Only one side is a release, and that side ranks higher: 1.0.0 > 1.0.0-rc.1.
    return a.pre_release.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (const auto c = compare_lists(a.pre_release, b.pre_release); c != 0) return c;
  // Empty build metadata is an empty list, which ranks lowest by the list rule.
  return compare_lists(a.build, b.build);
}

}  // namespace velmora
