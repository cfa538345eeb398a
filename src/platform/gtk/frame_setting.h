// The web view hands its frames to the window without DMA-BUF in the shell. With DMA-BUF frames
// (where GDK offers GL), a window that GDK paints with cairo leaves the page out of every repaint
// smaller than the whole view: the window's ground colour shows there instead, a square behind a
// window button whose hover or focus ring was just repainted. Turning GDK's GL off would do too,
// but it also turns the web view's hardware acceleration off and says so on every start.
#pragma once

#include <gio/gio.h>

#include "platform/gtk/gobject_ptr.h"

namespace velmora::gtk {

// Keeps the web view's frames off DMA-BUF for this process, unless the user set
// WEBKIT_DISABLE_DMABUF_RENDERER. Call before any thread exists and before the display opens.
void keep_frames_off_dmabuf();

// A launch context for the programs the shell starts for the user (the default handler): they
// get the user's environment, without the setting the shell made for itself.
[[nodiscard]] GObjectPtr<GAppLaunchContext> user_launch_context();

// The environment this process was started with, for a program started in the user's place (the
// new copy after an update): the user's own setting kept, the shell's own left out.
[[nodiscard]] GStrvPtr user_environment();

}  // namespace velmora::gtk
