#include "platform/gtk/gl_setting.h"

#include <atomic>

namespace velmora::gtk {
namespace {

constexpr const char* kGdkGl = "GDK_GL";

// Whether GDK_GL holds the shell's value rather than the user's.
std::atomic<bool> set_by_us{false};

}  // namespace

void turn_off_gdk_gl() {
  if (g_getenv(kGdkGl) != nullptr) return;
  if (g_setenv(kGdkGl, "disable", FALSE)) set_by_us = true;
}

GObjectPtr<GAppLaunchContext> user_launch_context() {
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  if (set_by_us) g_app_launch_context_unsetenv(context.get(), kGdkGl);
  return context;
}

}  // namespace velmora::gtk
