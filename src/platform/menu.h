// The menu model: plain data that the shell builds and the platform turns into its menu bar.
//
// Labels use "&" before a letter to mark a mnemonic (the GTK layer writes "_" instead);
// "&&" stands for one literal "&" (used where the product name appears in a label).
// Accelerators are parsed here, platform-free, so that an unreadable accelerator text is an
// error of building the menu, as on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/platform_error.h"

namespace velmora {

enum class Modifier : std::uint8_t { None = 0, Ctrl = 1, Shift = 2, Alt = 4 };

// A key combination such as Ctrl+Shift+H. key is canonical: an upper-case letter ("H"), a digit,
// one punctuation character ("[", "]", ...) or a function key ("F1" to "F24").
struct Accelerator {
  std::uint8_t modifiers = 0;  // bits of Modifier
  std::string key;
  [[nodiscard]] bool has(Modifier m) const {
    return (modifiers & static_cast<std::uint8_t>(m)) != 0;
  }
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Reads texts such as "Ctrl+[", "Ctrl+Shift+H", "F11". Modifier names (any case): Ctrl,
// Control, Cmd, Command, CmdOrCtrl, CommandOrControl, Primary (all Ctrl here), Shift, Alt,
// Option. Exactly one key, last.
[[nodiscard]] std::expected<Accelerator, PlatformError> parse_accelerator(std::string_view text);

// An ordinary item: choosing it sends a menu event with its id to the menu handler.
struct MenuItem {
  std::string id;
  std::string label;
  std::optional<Accelerator> accelerator;
  bool enabled = true;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct MenuSeparator {
  friend bool operator==(const MenuSeparator&, const MenuSeparator&) = default;
};

// Items that carry out a system action themselves and send no menu event.
enum class StandardAction {
  About,        // the About dialog with the product name and version
  Hide,         // hide (iconify) every window of the application
  Quit,         // quit the application: the orderly shut-down
  CloseWindow,  // ask the focused window to close
  Undo,         // the editing actions act on the focused web view
  Redo,
  Cut,
  Copy,
  Paste,
  SelectAll,
  ToggleFullScreen,
  Minimize,
  Zoom,  // toggle maximized
};

struct StandardItem {
  StandardAction action;
  std::string label;
  std::optional<Accelerator> accelerator;
  friend bool operator==(const StandardItem&, const StandardItem&) = default;
};

// The special role the platform gives a submenu (the window list, the help menu).
enum class SubmenuRole { Plain, Window, Help };

struct Submenu;
using MenuEntry = std::variant<MenuItem, MenuSeparator, StandardItem, Submenu>;

struct Submenu {
  std::string title;
  bool enabled = true;
  SubmenuRole role = SubmenuRole::Plain;
  std::vector<MenuEntry> entries;
  friend bool operator==(const Submenu&, const Submenu&) = default;
};

// The menu bar: top-level submenus from left to right.
class Menu {
 public:
  [[nodiscard]] const std::vector<Submenu>& submenus() const { return submenus_; }
  [[nodiscard]] std::size_t size() const { return submenus_.size(); }
  void append(Submenu submenu) { submenus_.push_back(std::move(submenu)); }
  // Inserts at position (0 = leftmost); a position past the end is an error.
  [[nodiscard]] std::expected<void, PlatformError> insert(Submenu submenu, std::size_t position);
  friend bool operator==(const Menu&, const Menu&) = default;

 private:
  std::vector<Submenu> submenus_;
};

// The platform's default menu bar on Linux: the application menu (title: the product name),
// "File", "Edit", "View", "Window" (role Window) and "Help" (role Help, no items).
// app_name is the name shown in "About N", "Hide N" and "Quit N".
[[nodiscard]] std::expected<Menu, PlatformError> make_default_menu(std::string_view app_name,
                                                                   std::string_view product_name);

// The payload of a menu event: the id of the chosen ordinary item.
struct MenuEvent {
  std::string id;
};

}  // namespace velmora
