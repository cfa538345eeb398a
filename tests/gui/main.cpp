// The GUI tests' entry: GTK on the X display that xvfb-run gives, a window manager when one is
// installed (maximize and close go through it), and a home folder of the tests' own.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "gui_harness.h"
#include "test_folder.h"

namespace {

using velmora::testing::window_manager_running;

// Test processes may run side by side on one display: the first one starts the window manager,
// which lives as long as the display, and the others find it running.
void ensure_window_manager() {
  if (window_manager_running()) return;
  gchar* argv[] = {const_cast<gchar*>("openbox"), nullptr};
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr)) {
    return;
  }
  for (int i = 0; i < 100 && !window_manager_running(); ++i) g_usleep(50'000);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fputs("gui_tests need a display: run them under xvfb-run -a\n", stderr);
    return 1;
  }
  const velmora::testing::TestFolder home_folder("velmora-gui");
  if (!home_folder.path().empty()) {
    const std::string home = home_folder.path().string();
    g_setenv("HOME", home.c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), TRUE);
  }
  // A test that runs this program twice hands both runs one data folder: a restart.
  if (const char* kept = g_getenv("VELMORA_TEST_DATA_HOME")) {
    g_setenv("XDG_DATA_HOME", kept, TRUE);
    g_setenv("XDG_CACHE_HOME", (std::string(kept) + "/cache").c_str(), TRUE);
  }
  // The tests reach only this machine: every address but the loopback goes to a closed port
  // there, the programs' start-page probe and update check included.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) {
    g_setenv(name, "http://127.0.0.1:9", TRUE);
  }
  g_setenv("no_proxy", "localhost,127.0.0.1,::1", TRUE);
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("gui_tests: GTK cannot open the display\n", stderr);
    return 1;
  }
  ensure_window_manager();
  return RUN_ALL_TESTS();
}
