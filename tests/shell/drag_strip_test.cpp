// The drag strip script's ES5 form (what it does is checked in a real web view by the GUI
// tests).
#include "shell/drag_strip.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace velmora {
namespace {

TEST(DragStripScript, UsesOnlyEs5Syntax) {
  const std::string script(DRAG_STRIP_SCRIPT);
  const std::regex es6(R"(=>|\blet\s|\bconst\s|`|\bclass\s|\.\.\.|\basync\b|\bawait\b)");
  EXPECT_FALSE(std::regex_search(script, es6));
}

}  // namespace
}  // namespace velmora
