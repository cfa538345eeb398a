// The GUI tests' entry: GTK on an X display started for the tests (scripts/test's, or one this
// program starts for itself under xvfb-run, never the caller's desktop), a window manager there
// when one is installed (maximize and close go through it), and a home folder of the tests' own.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "process_group.h"
#include "program_lock.h"
#include "test_display.h"

namespace {

using velmora::testing::window_manager_running;

// How long the window manager may take to manage a new display on a loaded machine; the wait
// ends as soon as it does.
constexpr auto kWindowManagerStart = std::chrono::seconds(60);

// Waits until a window manager manages the display, up to the limit.
bool wait_for_window_manager() {
  const auto deadline = std::chrono::steady_clock::now() + kWindowManagerStart;
  while (!window_manager_running()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_usleep(50'000);
  }
  return true;
}

// scripts/test starts the window manager on its display before the GUI tests, so a test process
// only finds it there. A test program run on its own (on a display of its own, or beside others
// on a display that has none) starts openbox under the display's lock, so that only one is ever
// started, and waits until it manages windows; it then lives as long as the display. Only ever
// on a display started for the tests.
void ensure_window_manager() {
  if (!velmora::testing::on_test_display() || window_manager_running()) return;
  // Two started side by side on one display can both end.
  const velmora::testing::ProgramLock lock("velmora-window-manager:" +
                                           std::string(g_getenv("DISPLAY")));
  if (window_manager_running()) return;  // started by the lock's previous holder
  gchar* argv[] = {const_cast<gchar*>("openbox"), nullptr};
  // In a session of its own: it outlives this program, whose home waits for its group's end.
  auto own_session = [](gpointer) { ::setsid(); };
  if (!g_spawn_async(nullptr, argv, nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL),
                     own_session, nullptr, nullptr, nullptr)) {
    return;
  }
  if (!wait_for_window_manager()) {
    std::fputs("gui_tests: openbox does not manage the display\n", stderr);
  }
}

// Removes `folder` once this process has ended, however it ends (a crash, a library's exit(),
// ctest's kill at its time-out), and with it every process of its group (`group`, led by this
// process, or 0 when it leads none): the web engine's processes of this program's own web views,
// which write into the folder for a moment after this process has gone. A process of its own, in
// a session of its own, waits for the end of a pipe that only this process (and children forked
// without exec) holds open.
void remove_when_this_process_ends(const std::filesystem::path& folder, pid_t group) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  const pid_t remover = ::fork();
  if (remover == 0) {
    ::close(ends[1]);
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR);
    for (const int stream : {0, 1, 2}) ::dup2(null, stream);
    char ignored;
    ssize_t got = 0;
    do {
      got = ::read(ends[0], &ignored, 1);
    } while (got > 0 || (got < 0 && errno == EINTR));
    if (group != 0) velmora::testing::end_group(group);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    ::_exit(0);
  }
  ::close(ends[0]);
  if (remover < 0) ::close(ends[1]);
}

// A new folder for this program's home, named as the tests' folders are; empty when it could not
// be made. Not a TestFolder: it must outlive this process.
std::string make_home_folder() {
  std::error_code error;
  std::string pattern =
      (std::filesystem::temp_directory_path(error) / "velmora-gui-XXXXXX").string();
  if (error || ::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<char*> given(argv, argv + argc + 1);
  testing::InitGoogleTest(&argc, argv);
  // Listing the tests (ctest's discovery) needs no display.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  if (!velmora::testing::on_test_display()) {
    return velmora::testing::run_again_on_new_display(const_cast<char**>(given.data()));
  }
  velmora::testing::forget_other_displays();
  // A process group of this program's own, which the web engine's processes that it starts join:
  // its home goes once they have all ended. Made before anything is started.
  const pid_t group = ::setpgid(0, 0) == 0 || ::getpgrp() == ::getpid() ? ::getpid() : 0;
  if (const std::string home = make_home_folder(); !home.empty()) {
    remove_when_this_process_ends(home, group);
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
