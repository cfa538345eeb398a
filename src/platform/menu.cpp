/*
 * Turns accelerator text such as "Ctrl+Shift+Z" into modifier bits and a key name, inserts
 * submenus at a position, and builds the default menu bar. make_default_menu describes its six
 * submenus as specs in which an empty spec stands for a separator, and any accelerator that fails
 * to parse makes the whole menu an error.
 */
#include "platform/menu.h"

#include <algorithm>
#include <array>
#include <string>

#include "support/ascii.h"
#include "support/concat.h"

namespace velmora {
namespace {

// Case does not matter, and every command, super and primary spelling becomes Ctrl.
std::optional<Modifier> modifier_named(std::string_view name) {
  const std::string n = ascii_lower(name);
  if (n == "ctrl" || n == "control" || n == "cmd" || n == "command" || n == "cmdorctrl" ||
      n == "commandorcontrol" || n == "primary" || n == "super") {
    return Modifier::Ctrl;
  }
  if (n == "shift") return Modifier::Shift;
  if (n == "alt" || n == "option") return Modifier::Alt;
  return std::nullopt;
}

// A letter or digit is upper-cased ("z" gives "Z"), listed punctuation is kept, and other single
// characters fail. Function keys run from F1 to F24 in either case: "f5" gives "F5", "F25" stops
// once the number passes 24, and "F05" and "F0" fail. Any other name, such as "Enter", fails.
std::optional<std::string> key_named(std::string_view name) {
  if (name.size() == 1) {
    if (is_ascii_alphanumeric(name[0])) return std::string(1, ascii_upper(name[0]));
    static constexpr std::string_view kPunctuation = "[]-=;',./\\`";
    if (kPunctuation.find(name[0]) != std::string_view::npos) return std::string(name);
    return std::nullopt;
  }
  if (name.size() >= 2 && (name[0] == 'F' || name[0] == 'f')) {
    int number = 0;
    for (char c : name.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
      if (number > 24) return std::nullopt;
    }
    if (number >= 1 && name[1] != '0') return concat("F", std::to_string(number));
  }
  return std::nullopt;
}

}  // namespace

std::expected<Accelerator, PlatformError> parse_accelerator(std::string_view text) {
  Accelerator accelerator;
  std::string_view rest = text;
  while (true) {
    // "Ctrl+Shift+Z" is traced as Ctrl, then Shift, then the key "Z". Empty text has no plus and
    // fails as a key.
    const auto plus = rest.find('+', 1);  // a leading "+" would be the key itself
    if (plus == std::string_view::npos) break;
    const auto modifier = modifier_named(rest.substr(0, plus));
    if (!modifier) {
      return std::unexpected(PlatformError{concat("invalid accelerator `", text, "`")});
    }
    // Bits are ORed, so a repeated modifier counts once.
    accelerator.modifiers |= static_cast<std::uint8_t>(*modifier);
    rest.remove_prefix(plus + 1);
  }
  auto key = key_named(rest);
  if (!key) return std::unexpected(PlatformError{concat("invalid accelerator `", text, "`")});
  accelerator.key = std::move(*key);
  return accelerator;
}

std::expected<void, PlatformError> Menu::insert(Submenu submenu, std::size_t position) {
  // A position equal to the size appends.
  if (position > submenus_.size()) {
    return std::unexpected(
        PlatformError{"menu position " + std::to_string(position) + " is past the end"});
  }
  submenus_.insert(submenus_.begin() + static_cast<std::ptrdiff_t>(position), std::move(submenu));
  return {};
}

namespace {

// Doubles each ampersand ("A&B" gives "A&&B") so that the app name is kept apart from the
// single-ampersand marks the other labels use, as in "C&lose Window".
std::string escape_ampersands(std::string_view name) {
  std::string out;
  for (char c : name) {
    out += c;
    if (c == '&') out += '&';
  }
  return out;
}

}  // namespace

std::expected<Menu, PlatformError> make_default_menu(std::string_view app_name,
                                                     std::string_view product_name) {
  struct Spec {
    StandardAction action;
    std::string label;
    std::string_view accelerator;  // empty: none
  };
  // An empty accelerator leaves the item with none; a bad one returns the parse error.
  auto standard = [](const Spec& spec) -> std::expected<MenuEntry, PlatformError> {
    StandardItem item{spec.action, spec.label, std::nullopt};
    if (!spec.accelerator.empty()) {
      auto parsed = parse_accelerator(spec.accelerator);
      if (!parsed) return std::unexpected(parsed.error());
      item.accelerator = std::move(*parsed);
    }
    return item;
  };
  // An empty optional in specs becomes a separator, and the first failing entry ends the submenu
  // with its error.
  auto submenu = [&](std::string title, SubmenuRole role,
                     std::initializer_list<std::optional<Spec>> specs)
      -> std::expected<Submenu, PlatformError> {
    Submenu menu{std::move(title), true, role, {}};
    for (const auto& spec : specs) {
      if (!spec) {
        menu.entries.emplace_back(MenuSeparator{});
        continue;
      }
      auto entry = standard(*spec);
      if (!entry) return std::unexpected(entry.error());
      menu.entries.push_back(std::move(*entry));
    }
    return menu;
  };
  const std::string name = escape_ampersands(app_name);
  // The macOS default menu without Services and Hide Others (no Linux action); the separator
  // that stood between them and the rest folds into one.
  std::array<std::expected<Submenu, PlatformError>, 6> menus = {
      submenu(std::string(product_name), SubmenuRole::Plain,
              {Spec{StandardAction::About, "About " + name, ""}, std::nullopt,
               Spec{StandardAction::Hide, "Hide " + name, "Ctrl+H"}, std::nullopt,
               Spec{StandardAction::Quit, "Quit " + name, "Ctrl+Q"}}),
      submenu("File", SubmenuRole::Plain,
              {Spec{StandardAction::CloseWindow, "C&lose Window", "Ctrl+W"}}),
      submenu("Edit", SubmenuRole::Plain,
              {Spec{StandardAction::Undo, "Undo", "Ctrl+Z"},
               Spec{StandardAction::Redo, "Redo", "Ctrl+Shift+Z"}, std::nullopt,
               Spec{StandardAction::Cut, "Cu&t", "Ctrl+X"},
               Spec{StandardAction::Copy, "&Copy", "Ctrl+C"},
               Spec{StandardAction::Paste, "&Paste", "Ctrl+V"},
               Spec{StandardAction::SelectAll, "Select &All", "Ctrl+A"}}),
      submenu("View", SubmenuRole::Plain,
              {Spec{StandardAction::ToggleFullScreen, "Toggle Full Screen", "F11"}}),
      submenu("Window", SubmenuRole::Window,
              {Spec{StandardAction::Minimize, "&Minimize", "Ctrl+M"},
               Spec{StandardAction::Zoom, "Zoom", ""}, std::nullopt,
               Spec{StandardAction::CloseWindow, "C&lose Window", "Ctrl+W"}}),
      submenu("Help", SubmenuRole::Help, {}),
  };
  // All six submenus are built first; the first failure in order is returned and no menu is made.
  Menu menu;
  for (auto& m : menus) {
    if (!m) return std::unexpected(m.error());
    menu.append(std::move(*m));
  }
  return menu;
}

}  // namespace velmora
