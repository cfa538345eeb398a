// The menu model turned into a GMenu with application actions and accelerators.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "platform/menu.h"

namespace velmora::gtk {

// What the menu's items do: ordinary items report their id, standard items their action.
struct MenuActions {
  std::function<void(const std::string& id)> item;
  std::function<void(StandardAction action)> standard;
  // The open windows, kept by the application: the last section of the Window menu.
  GMenu* window_list = nullptr;
};

// "&" marks a mnemonic ("_" in GTK), "&&" is one "&"; a literal "_" is doubled.
[[nodiscard]] std::string gtk_label(std::string_view label);
// The GTK accelerator text, for example "<Control>bracketleft".
[[nodiscard]] std::string gtk_accelerator(const Accelerator& accelerator);

// Fills root (emptied first) from menu, adds the actions to app (once) and sets the
// accelerators, which the items show beside their labels. The actions call into actions,
// which must outlive app.
void install_menu(GtkApplication* app, GMenu* root, const Menu& menu, const MenuActions* actions);

}  // namespace velmora::gtk
