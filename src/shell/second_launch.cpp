/*
 * Reacts to a later launch: if "main" exists, it is restored, focused and, when a start address is
 * given, sent there with its host recorded; otherwise only an address opens an extra window.
 */
#include "shell/second_launch.h"

#include <utility>

#include "shell/host_memory.h"
#include "shell/portal_window.h"
#include "shell/start_url.h"

namespace velmora {

void on_second_instance(const ShellApp& app, std::vector<std::string> args, std::string cwd) {
  (void)cwd;
  auto start = find_start_url(args);
  if (auto main = app->window("main")) {
    // Each step runs whatever the one before answered.
    (void)main->unminimize();
    (void)main->set_focus();
    if (!start) return;
    remember_host("main", start->hostname());
    (void)main->navigate(*start);
    return;
  }
  if (start) open_extra_window(app, std::move(*start));
}

}  // namespace velmora
