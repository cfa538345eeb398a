// Glob patterns for window and web-view labels: whole-label matching.
#include "support/glob.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// One case: a pattern, a label, and whether the pattern must match the whole label.
struct GlobCase {
  const char* pattern;
  const char* label;
  bool matches;
};

TEST(GlobPattern, MatchesWholeLabels) {
  // "main" against "main2" shows there is no prefix match; "[*]" shows a star inside a set is
  // literal; "w[!0-9]" is a negated set.
  const GlobCase cases[] = {
      {"*", "main", true},        {"*", "w3", true},          {"*", "", true},
      {"main", "main", true},     {"main", "main2", false},   {"main", "xmain", false},
      {"w*", "w2", true},         {"w*", "main", false},      {"w?", "w3", true},
      {"w?", "w10", false},       {"*a*n", "main", true},     {"*a*n", "mainx", false},
      {"w[0-9]", "w7", true},     {"w[0-9]", "wx", false},    {"w[!0-9]", "wx", true},
      {"[*]", "*", true},         {"[*]", "a", false},        {"**", "anything", true},
      {"a*b*c", "aXbYbZc", true}, {"a*b*c", "aXbYbZ", false},
  };
  for (const auto& c : cases) {
    const auto glob = GlobPattern::compile(c.pattern);
    // The test stops at the first pattern that fails to compile.
    ASSERT_TRUE(glob) << c.pattern;
    EXPECT_EQ(glob->matches(c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

TEST(GlobPattern, RefusesMalformedSets) {
  // An unclosed set, a lone bracket and a reversed range such as 9-0 must all fail to compile.
  for (const char* bad : {"w[0-9", "[", "w[9-0]"}) {
    EXPECT_FALSE(GlobPattern::compile(bad)) << bad;
  }
}

}  // namespace
}  // namespace velmora
