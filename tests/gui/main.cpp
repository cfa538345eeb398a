// The GUI tests' entry: GTK on the X display that xvfb-run gives, a window manager when one is
// installed (maximize and close go through it), and a home folder of the tests' own.
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

namespace {

GPid start_window_manager() {
  gchar* path = g_find_program_in_path("openbox");
  if (path == nullptr) return 0;
  gchar* argv[] = {path, nullptr};
  GPid pid = 0;
  if (!g_spawn_async(
          nullptr, argv, nullptr,
          static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL |
                                   G_SPAWN_STDERR_TO_DEV_NULL),
          nullptr, nullptr, &pid, nullptr)) {
    pid = 0;
  }
  g_free(path);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    std::fputs("gui_tests need a display: run them under xvfb-run -a\n", stderr);
    return 1;
  }
  gchar* home = g_dir_make_tmp("velmora-gui-XXXXXX", nullptr);
  if (home != nullptr) {
    g_setenv("HOME", home, TRUE);
    g_setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), TRUE);
    g_setenv("XDG_DATA_HOME", (std::string(home) + "/.local/share").c_str(), TRUE);
    g_setenv("XDG_CACHE_HOME", (std::string(home) + "/.cache").c_str(), TRUE);
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fputs("gui_tests: GTK cannot open the display\n", stderr);
    return 1;
  }
  const GPid window_manager = start_window_manager();
  const int status = RUN_ALL_TESTS();
  if (window_manager != 0) {
    kill(window_manager, SIGTERM);
    waitpid(window_manager, nullptr, 0);
    g_spawn_close_pid(window_manager);
  }
  if (home != nullptr) {
    gchar* argv_rm[] = {const_cast<gchar*>("rm"), const_cast<gchar*>("-rf"), home, nullptr};
    g_spawn_sync(nullptr, argv_rm, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
    g_free(home);
  }
  return status;
}
