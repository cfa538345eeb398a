/*
 * Turns the platform's menu model into GMenu models on a GtkApplication. install_menu registers
 * the actions once per application: one string-parameter action shared by all ordinary items, plus
 * one parameterless action per standard action. It then rebuilds the root from the menu's submenus
 * through build_section_menu, which recurses into nested submenus and groups the entries between
 * separators into sections. Accelerators are registered on the application for each item's
 * detailed action and copied into the item's "accel" attribute. gtk_label and gtk_accelerator
 * translate labels and key combinations into GTK's notation.
 */
#include "platform/gtk/gtk_menu.h"

#include <map>

#include "platform/gtk/gobject_ptr.h"
#include "support/ascii.h"

namespace velmora::gtk {
namespace {

// All ordinary items share this action; each item's id travels as its string target, which is how
// on_item tells them apart.
constexpr const char* kItemAction = "menu-item";
// No such action exists: GTK shows an item that names it insensitive.
constexpr const char* kDisabledAction = "app.disabled";

// The same names serve both the actions registered in install_menu and the "app." names the
// standard items point at, so the two always match.
const char* action_name(StandardAction action) {
  switch (action) {
    case StandardAction::About:
      return "about";
    case StandardAction::Hide:
      return "hide";
    case StandardAction::Quit:
      return "quit";
    case StandardAction::CloseWindow:
      return "close-window";
    case StandardAction::Undo:
      return "undo";
    case StandardAction::Redo:
      return "redo";
    case StandardAction::Cut:
      return "cut";
    case StandardAction::Copy:
      return "copy";
    case StandardAction::Paste:
      return "paste";
    case StandardAction::SelectAll:
      return "select-all";
    case StandardAction::ToggleFullScreen:
      return "toggle-fullscreen";
    case StandardAction::Minimize:
      return "minimize";
    case StandardAction::Zoom:
      return "zoom";
  }
  // Reached only for a value outside the listed enumerators.
  return "none";
}

// install_menu registers one action per entry here, whether or not the menu uses it.
constexpr StandardAction kStandardActions[] = {StandardAction::About,
                                               StandardAction::Hide,
                                               StandardAction::Quit,
                                               StandardAction::CloseWindow,
                                               StandardAction::Undo,
                                               StandardAction::Redo,
                                               StandardAction::Cut,
                                               StandardAction::Copy,
                                               StandardAction::Paste,
                                               StandardAction::SelectAll,
                                               StandardAction::ToggleFullScreen,
                                               StandardAction::Minimize,
                                               StandardAction::Zoom};

// The shortcut runs the action and is shown beside the item (GTK shows an item's "accel").
void set_accel(GtkApplication* app, GMenuItem* item, const std::string& detailed,
               const std::optional<Accelerator>& accelerator) {
  // Without an accelerator the item gets neither a shortcut nor an "accel" attribute.
  if (!accelerator) return;
  const std::string text = gtk_accelerator(*accelerator);
  const char* accels[] = {text.c_str(), nullptr};
  gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
  g_menu_item_set_attribute(item, "accel", "s", text.c_str());
}

// A submenu with no items would open as an empty popup: it stays in its place as an item of
// its own, insensitive, that opens nothing. (GTK keeps a submenu item sensitive whatever
// action it names.)
void append_submenu(GMenu* menu, const std::string& title, GMenuModel* child) {
  // An empty child is not appended as a submenu, so the caller's reference is the only one it has.
  if (g_menu_model_get_n_items(child) == 0) {
    g_menu_append(menu, gtk_label(title).c_str(), kDisabledAction);
  } else {
    g_menu_append_submenu(menu, gtk_label(title).c_str(), child);
  }
}

// Separators become section breaks, as GMenu models them.
GMenu* build_section_menu(GtkApplication* app, const std::vector<MenuEntry>& entries) {
  GMenu* menu = g_menu_new();
  GObjectPtr<GMenu> section(g_menu_new());
  // Appends the current section only if it has items, so a leading, trailing or doubled separator
  // leaves no empty section. It then starts a fresh section for the entries that follow.
  auto flush = [&] {
    if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) > 0) {
      g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
    }
    section.reset(g_menu_new());
  };
  for (const auto& entry : entries) {
    if (std::holds_alternative<MenuSeparator>(entry)) {
      flush();
    } else if (const auto* item = std::get_if<MenuItem>(&entry)) {
      GObjectPtr<GMenuItem> native(g_menu_item_new(gtk_label(item->label).c_str(), nullptr));
      // A disabled item names an action that does not exist, which GTK shows insensitive.
      GVariantPtr target(g_variant_ref_sink(g_variant_new_string(item->id.c_str())));
      g_menu_item_set_action_and_target_value(
          native.get(), item->enabled ? "app.menu-item" : kDisabledAction, target.get());
      // The accelerator names the enabled action: a disabled item must not get one.
      if (item->enabled) {
        // The detailed name carries the item's id as target, so each item gets its own shortcut
        // even though all items share one action.
        GCharPtr detailed(g_action_print_detailed_name("app.menu-item", target.get()));
        set_accel(app, native.get(), detailed.get(), item->accelerator);
      }
      g_menu_append_item(section.get(), native.get());
    } else if (const auto* standard = std::get_if<StandardItem>(&entry)) {
      const std::string detailed = std::string("app.") + action_name(standard->action);
      GObjectPtr<GMenuItem> native(
          g_menu_item_new(gtk_label(standard->label).c_str(), detailed.c_str()));
      set_accel(app, native.get(), detailed, standard->accelerator);
      g_menu_append_item(section.get(), native.get());
    } else if (const auto* sub = std::get_if<Submenu>(&entry)) {
      // Built recursively; the local reference is dropped after append_submenu has linked the
      // child into section.
      const GObjectPtr<GMenu> child(build_section_menu(app, sub->entries));
      append_submenu(section.get(), sub->title, G_MENU_MODEL(child.get()));
    }
  }
  flush();
  return menu;
}

// The parameter is always a string, since the action is created with G_VARIANT_TYPE_STRING.
void on_item(GSimpleAction*, GVariant* parameter, gpointer data) {
  const auto* actions = static_cast<const MenuActions*>(data);
  if (actions->item) actions->item(g_variant_get_string(parameter, nullptr));
}

}  // namespace

// Example: "&File_Name" becomes "_File__Name", and "A&&B" becomes "A&B". A lone "&" at the end
// still turns into "_".
std::string gtk_label(std::string_view label) {
  std::string out;
  for (std::size_t i = 0; i < label.size(); ++i) {
    const char c = label[i];
    if (c == '&') {
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (c == '_') {
      out += "__";
    } else {
      out += c;
    }
  }
  return out;
}

std::string gtk_accelerator(const Accelerator& accelerator) {
  // These punctuation keys are written by their GTK key names, not as the characters themselves.
  static const std::map<std::string, std::string, std::less<>> kNames = {
      {"[", "bracketleft"}, {"]", "bracketright"}, {"-", "minus"}, {"=", "equal"},
      {";", "semicolon"},   {"'", "apostrophe"},   {",", "comma"}, {".", "period"},
      {"/", "slash"},       {"\\", "backslash"},   {"`", "grave"}};
  std::string text;
  if (accelerator.has(Modifier::Ctrl)) text += "<Control>";
  if (accelerator.has(Modifier::Shift)) text += "<Shift>";
  if (accelerator.has(Modifier::Alt)) text += "<Alt>";
  if (const auto named = kNames.find(accelerator.key); named != kNames.end()) {
    text += named->second;
  } else if (accelerator.key.size() == 1) {
    // Other single characters are lowercased, so Ctrl+Shift with key "S" gives
    // "<Control><Shift>s".
    text += ascii_lower(accelerator.key[0]);
  } else {
    text += accelerator.key;  // F1 to F24
  }
  return text;
}

void install_menu(GtkApplication* app, GMenu* root, const Menu& menu, const MenuActions* actions) {
  // The lookup makes registration happen once per app. Later calls keep the handlers bound to the
  // actions pointer of the first call and only rebuild root.
  if (g_action_map_lookup_action(G_ACTION_MAP(app), kItemAction) == nullptr) {
    const GObjectPtr<GSimpleAction> item(g_simple_action_new(kItemAction, G_VARIANT_TYPE_STRING));
    g_signal_connect(item.get(), "activate", G_CALLBACK(on_item),
                     const_cast<MenuActions*>(actions));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(item.get()));
    for (const StandardAction standard : kStandardActions) {
      const GObjectPtr<GSimpleAction> action(g_simple_action_new(action_name(standard), nullptr));
      struct Binding {
        const MenuActions* actions;
        StandardAction which;
      };
      // Each standard action gets its own heap Binding, which the destroy notify deletes when the
      // handler is disconnected or the action is finalized.
      g_signal_connect_data(
          action.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            const auto* binding = static_cast<Binding*>(data);
            if (binding->actions->standard) binding->actions->standard(binding->which);
          }),
          new Binding{actions, standard},
          [](gpointer data, GClosure*) { delete static_cast<Binding*>(data); }, GConnectFlags{});
      g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action.get()));
    }
  }
  // Emptying root first lets a later call replace the menu bar instead of appending to it.
  g_menu_remove_all(root);
  for (const auto& submenu : menu.submenus()) {
    const GObjectPtr<GMenu> child(build_section_menu(app, submenu.entries));
    // The window list goes last, after the submenu's own entries. Because it is a section item, a
    // Window menu with no entries of its own still counts one item and opens as a submenu.
    if (submenu.role == SubmenuRole::Window && actions->window_list != nullptr) {
      g_menu_append_section(child.get(), nullptr, G_MENU_MODEL(actions->window_list));
    }
    append_submenu(root, submenu.title, G_MENU_MODEL(child.get()));
  }
}

}  // namespace velmora::gtk
