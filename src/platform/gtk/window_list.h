// The Window menu's list of open windows: one item per portal window, by its title, kept up to
// date as the application's windows come, go and change their titles. Choosing an item brings
// that window to the front.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.h"

namespace velmora::gtk {

class WindowList {
 public:
  // Adds the action "app.present-window" (its target: a window's label) to app. Main thread;
  // lives as long as app.
  explicit WindowList(GtkApplication* app);
  // Main thread: the list stops following the application's windows.
  ~WindowList();
  WindowList(const WindowList&) = delete;
  WindowList& operator=(const WindowList&) = delete;

  [[nodiscard]] GMenu* menu() const { return menu_.get(); }

 private:
  void refresh();

  GtkApplication* app_;
  GObjectPtr<GMenu> menu_;
};

}  // namespace velmora::gtk
