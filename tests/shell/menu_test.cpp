// The menu model: accelerator texts and the platform's default menu bar.
#include "platform/menu.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// Modifiers are bit flags, so an accelerator's expected modifiers are these values joined with |.
constexpr std::uint8_t kCtrl = static_cast<std::uint8_t>(Modifier::Ctrl);
constexpr std::uint8_t kShift = static_cast<std::uint8_t>(Modifier::Shift);
constexpr std::uint8_t kAlt = static_cast<std::uint8_t>(Modifier::Alt);

// Cmd and Command read as Ctrl and Option reads as Alt. The modifiers may come in any order or
// letter case, and a letter key comes out in upper case: "shift+ctrl+h" gives Ctrl|Shift with "H".
TEST(Accelerator, ReadsModifiersAndOneKey) {
  const std::vector<std::pair<std::string, Accelerator>> cases = {
      {"Ctrl+[", {kCtrl, "["}},
      {"Cmd+]", {kCtrl, "]"}},
      {"CmdOrCtrl+r", {kCtrl, "R"}},
      {"Ctrl+Shift+H", {kCtrl | kShift, "H"}},
      {"shift+ctrl+h", {kCtrl | kShift, "H"}},
      {"Option+Command+H", {kAlt | kCtrl, "H"}},
      {"F11", {0, "F11"}},
      {"Ctrl++", {kCtrl, "+"}},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_accelerator(text);
    // The expected value given for this text is never compared; this case only checks that the
    // parse is refused.
    if (text == "Ctrl++") {
      EXPECT_FALSE(parsed) << text;  // "+" is not a key of ours
      continue;
    }
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
}

// Refused are an empty text, a missing key, an unknown modifier, a key of two letters, F keys
// outside F1 to F24 or written with a leading zero, a non-ASCII key and a modifier after the key.
// Each error quotes the text in backticks.
TEST(Accelerator, RefusesWhatItCannotRead) {
  for (const char* text :
       {"", "Ctrl+", "Hyper+R", "Ctrl+RR", "F0", "F25", "F011", "Ctrl+é", "Ctrl+R+Shift"}) {
    auto parsed = parse_accelerator(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_EQ(parsed.error().message, std::string("invalid accelerator `") + text + "`");
  }
}

Submenu titled(std::string title) {
  Submenu submenu;
  submenu.title = std::move(title);
  return submenu;
}

// An index equal to the size is allowed and appends; only an index past the end is refused, and
// the menu stays unchanged. Trace: A, then B at 1 gives A,B; C at 0 gives C,A,B; D at 4 is refused
// while the size is 3.
TEST(Menu, InsertPastTheEndIsAnError) {
  Menu menu;
  menu.append(titled("A"));
  EXPECT_TRUE(menu.insert(titled("B"), 1));
  EXPECT_TRUE(menu.insert(titled("C"), 0));
  EXPECT_FALSE(menu.insert(titled("D"), 4));
  ASSERT_EQ(menu.size(), 3u);
  EXPECT_EQ(menu.submenus()[0].title, "C");
  EXPECT_EQ(menu.submenus()[2].title, "B");
}

// Labels and actions of a submenu, separators as "-".
std::vector<std::string> labels(const Submenu& submenu) {
  std::vector<std::string> out;
  for (const auto& entry : submenu.entries) {
    if (std::holds_alternative<MenuSeparator>(entry)) {
      out.emplace_back("-");
    } else {
      // Every entry that is not a separator is read as a StandardItem; std::get would throw on any
      // other kind.
      out.push_back(std::get<StandardItem>(entry).label);
    }
  }
  return out;
}

// The product name "A&B" appears in labels as "A&&B", doubled apart from the single & that
// built-in labels such as "&Copy" carry. The first menu's title is the second argument. Entry
// indexes count separators, so s[0].entries[4] is Quit.
TEST(DefaultMenu, HasTheSixMenusWithLinuxItems) {
  auto menu = make_default_menu("A&B", "velmora");
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->size(), 6u);
  const auto& s = menu->submenus();
  EXPECT_EQ(s[0].title, "velmora");
  EXPECT_EQ(labels(s[0]),
            (std::vector<std::string>{"About A&&B", "-", "Hide A&&B", "-", "Quit A&&B"}));
  EXPECT_EQ(labels(s[1]), std::vector<std::string>{"C&lose Window"});
  EXPECT_EQ(labels(s[2]), (std::vector<std::string>{"Undo", "Redo", "-", "Cu&t", "&Copy", "&Paste",
                                                    "Select &All"}));
  EXPECT_EQ(labels(s[3]), std::vector<std::string>{"Toggle Full Screen"});
  EXPECT_EQ(labels(s[4]), (std::vector<std::string>{"&Minimize", "Zoom", "-", "C&lose Window"}));
  EXPECT_TRUE(s[5].entries.empty());
  EXPECT_EQ(s[4].role, SubmenuRole::Window);
  EXPECT_EQ(s[5].role, SubmenuRole::Help);
  const auto& quit = std::get<StandardItem>(s[0].entries[4]);
  EXPECT_EQ(quit.action, StandardAction::Quit);
  EXPECT_EQ(quit.accelerator, (Accelerator{kCtrl, "Q"}));
  EXPECT_EQ(std::get<StandardItem>(s[3].entries[0]).accelerator, (Accelerator{0, "F11"}));
  EXPECT_EQ(std::get<StandardItem>(s[2].entries[1]).accelerator,
            (Accelerator{kCtrl | kShift, "Z"}));
  // Zoom has no accelerator, so its optional accelerator is empty.
  EXPECT_FALSE(std::get<StandardItem>(s[4].entries[1]).accelerator);
}

}  // namespace
}  // namespace velmora
