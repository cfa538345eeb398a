// The URL pattern component parser: a pattern text to a list of parts, and a part list to its
// regular expression (with group names) and back to a normalized pattern text.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/urlpattern/urlpattern.h"

namespace velmora::urlpattern {

enum class PartType { FixedText, Regexp, SegmentWildcard, FullWildcard };
enum class PartModifier { None, Optional, ZeroOrMore, OneOrMore };

struct Part {
  PartType type = PartType::FixedText;
  std::string value;
  PartModifier modifier = PartModifier::None;
  std::string name;
  std::string prefix;
  std::string suffix;
};

// The options of one component: the segment delimiter and the prefix code point ("" for none).
struct ParseOptions {
  std::string delimiter;
  std::string prefix;
  IgnoreCase ignore_case = IgnoreCase::No;
};

inline const ParseOptions kDefaultOptions{"", "", IgnoreCase::No};
inline const ParseOptions kHostnameOptions{".", "", IgnoreCase::No};
inline const ParseOptions kPathnameOptions{"/", "/", IgnoreCase::No};

// Canonicalizes a fixed text of the component (an error for text that cannot be in it).
using EncodingCallback = std::function<std::expected<std::string, PatternError>(std::string_view)>;

[[nodiscard]] std::expected<std::vector<Part>, PatternError> parse_pattern_string(
    std::string_view input, const ParseOptions& options, const EncodingCallback& encode);

struct RegexpAndNames {
  std::string regexp;
  std::vector<std::string> names;
};
[[nodiscard]] RegexpAndNames generate_regexp_and_names(const std::vector<Part>& parts,
                                                       const ParseOptions& options);
[[nodiscard]] std::string generate_pattern_string(const std::vector<Part>& parts,
                                                  const ParseOptions& options);

[[nodiscard]] std::string escape_regexp_string(std::string_view input);
[[nodiscard]] std::string escape_pattern_string(std::string_view input);
[[nodiscard]] std::string segment_wildcard_regexp(const ParseOptions& options);

}  // namespace velmora::urlpattern
