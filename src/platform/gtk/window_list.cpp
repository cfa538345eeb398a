/*
 * Keeps a GMenu that lists the application's open web windows, each item firing
 * "app.present-window" with that window's label as its target. The constructor registers the
 * action and follows the application's window-added and window-removed signals, and each added
 * window's title changes too. Every such event calls refresh, which rebuilds the whole menu from
 * the current window list rather than patching it. The destructor disconnects each handler whose
 * data is this object, from the application and from every window still listed.
 */
#include "platform/gtk/window_list.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/web_window.h"

namespace velmora::gtk {
namespace {

// "main" first, then the extra windows in the order they were opened ("w2", "w3", ...).
std::pair<bool, long long> rank(const std::string& label) {
  // Sorts by number rather than by text: "main" gives {false, 0}, "w3" gives {true, 3} and "w12"
  // gives {true, 12}, so w3 comes before w12. A one-character label, or digits that atoll cannot
  // read, ranks as 0.
  return {label != "main", label.size() > 1 ? std::atoll(label.c_str() + 1) : 0LL};
}

// Presents the first window whose label matches the target; windows with no WebWindow behind them
// are skipped, and no match does nothing.
void present(GSimpleAction*, GVariant* label, gpointer data) {
  const std::string wanted = g_variant_get_string(label, nullptr);
  for (GList* l = gtk_application_get_windows(static_cast<GtkApplication*>(data)); l != nullptr;
       l = l->next) {
    WebWindow* window = WebWindow::from_widget(GTK_WIDGET(l->data));
    if (window != nullptr && window->label() == wanted) {
      gtk_window_present(window->window());
      return;
    }
  }
}

}  // namespace

WindowList::WindowList(GtkApplication* app) : app_(app), menu_(g_menu_new()) {
  const GObjectPtr<GSimpleAction> action(
      g_simple_action_new("present-window", G_VARIANT_TYPE_STRING));
  g_signal_connect(action.get(), "activate", G_CALLBACK(present), app_);
  g_action_map_add_action(G_ACTION_MAP(app_), G_ACTION(action.get()));
  // The unary plus turns each captureless lambda into a plain function pointer, which G_CALLBACK
  // can cast.
  auto added = +[](GtkApplication*, GtkWindow* window, gpointer data) {
    // A window can be added before its title is final: its title is followed too.
    g_signal_connect_swapped(
        window, "notify::title",
        G_CALLBACK(+[](gpointer list) { static_cast<WindowList*>(list)->refresh(); }), data);
    static_cast<WindowList*>(data)->refresh();
  };
  auto removed = +[](GtkApplication*, GtkWindow* window, gpointer data) {
    // Drops the title handler connected in added, since both use this object as their data.
    g_signal_handlers_disconnect_by_data(window, data);
    static_cast<WindowList*>(data)->refresh();
  };
  g_signal_connect(app_, "window-added", G_CALLBACK(added), this);
  g_signal_connect(app_, "window-removed", G_CALLBACK(removed), this);
}

WindowList::~WindowList() {
  g_signal_handlers_disconnect_by_data(app_, this);
  for (GList* l = gtk_application_get_windows(app_); l != nullptr; l = l->next) {
    g_signal_handlers_disconnect_by_data(l->data, this);
  }
}

void WindowList::refresh() {
  struct Entry {
    std::string label;
    std::string title;
  };
  std::vector<Entry> open;
  for (GList* l = gtk_application_get_windows(app_); l != nullptr; l = l->next) {
    const WebWindow* window = WebWindow::from_widget(GTK_WIDGET(l->data));
    if (window == nullptr) continue;
    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
    open.push_back({window->label(), title != nullptr ? title : ""});
  }
  // The sort is not stable, so labels with equal ranks (for example two one-character labels) have
  // no fixed order.
  std::ranges::sort(open,
                    [](const Entry& a, const Entry& b) { return rank(a.label) < rank(b.label); });
  g_menu_remove_all(menu_.get());
  for (const auto& entry : open) {
    GObjectPtr<GMenuItem> item(g_menu_item_new(gtk_label(entry.title).c_str(), nullptr));
    g_menu_item_set_action_and_target_value(item.get(), "app.present-window",
                                            g_variant_new_string(entry.label.c_str()));
    g_menu_append_item(menu_.get(), item.get());
  }
}

}  // namespace velmora::gtk
