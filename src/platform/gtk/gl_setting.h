// GDK's GL stays off in the shell: where GDK offers it, the web view hands its frames over as GL
// textures, and a window that GDK paints with cairo leaves the page out of every repaint smaller
// than the whole view (the window's ground colour shows there instead, a square behind a window
// button whose hover or focus ring was just repainted). Without it the web view's frames are
// drawn like the rest of the window.
#pragma once

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace velmora::gtk {

// Turns GDK's GL off for this process unless the user set GDK_GL. Call before any thread exists
// and before the display opens.
void turn_off_gdk_gl();

// A launch context for the programs the shell starts for the user (the default handler): they
// get the user's environment, without the setting the shell made for itself.
[[nodiscard]] GObjectPtr<GAppLaunchContext> user_launch_context();

}  // namespace velmora::gtk
