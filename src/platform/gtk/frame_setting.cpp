/*
 * Sets WEBKIT_DISABLE_DMABUF_RENDERER to "1" for this process only when the user left it unset,
 * and records in a flag that it did, so that the launch context and environment for user programs
 * drop the shell's own value but keep a user's.
 */
#include "platform/gtk/frame_setting.h"

#include <atomic>

namespace velmora::gtk {
namespace {

constexpr const char* kDmabufSwitch = "WEBKIT_DISABLE_DMABUF_RENDERER";

// Whether the switch holds the shell's value rather than the user's.
std::atomic<bool> set_by_us{false};

}  // namespace

void keep_frames_off_dmabuf() {
  if (g_getenv(kDmabufSwitch) != nullptr) return;
  // Overwriting is off, and the flag is raised only when the call succeeds.
  if (g_setenv(kDmabufSwitch, "1", FALSE)) set_by_us = true;
}

GObjectPtr<GAppLaunchContext> user_launch_context() {
  GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
  if (set_by_us) g_app_launch_context_unsetenv(context.get(), kDmabufSwitch);
  return context;
}

GStrvPtr user_environment() {
  gchar** environment = g_get_environ();
  if (set_by_us) environment = g_environ_unsetenv(environment, kDmabufSwitch);
  return GStrvPtr(environment);
}

}  // namespace velmora::gtk
