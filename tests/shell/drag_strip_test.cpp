// The drag strip script's literals and its ES5 form (its behaviour is checked in a real web
// view by the GUI tests).
#include "shell/drag_strip.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace velmora {
namespace {

TEST(DragStripScript, CarriesItsLiterals) {
  const std::string script(DRAG_STRIP_SCRIPT);
  for (const char* literal :
       {"var STRIP_HEIGHT = 44;",
        "\"a,button,input,select,textarea,label,summary,audio,video,[role=button],[role=tab],"
        "[role=link],[role=slider],[contenteditable],[draggable=true]\"",
        "\"vm-desktop-air\"", "\".app-shell > .sidebar{padding-top:44px !important}\"",
        "\".cfp-top{padding-\" + side + \":\" + width + \"px !important}\"", "var width = 88;",
        "\"__velmora_button_room\"", "\"velmora-button-room\"",
        "\"plugin:window|internal_toggle_maximize\"", "\"plugin:window|start_dragging\"",
        "window.__velmora_bridge", "typeof bridge.invoke !== \"function\""}) {
    EXPECT_NE(script.find(literal), std::string::npos) << literal;
  }
}

TEST(DragStripScript, UsesOnlyEs5Syntax) {
  const std::string script(DRAG_STRIP_SCRIPT);
  const std::regex es6(R"(=>|\blet\s|\bconst\s|`|\bclass\s|\.\.\.|\basync\b|\bawait\b)");
  EXPECT_FALSE(std::regex_search(script, es6));
}

}  // namespace
}  // namespace velmora
