/*
 * Starts the shell once the event loop runs. It opens "main" on the start address from the
 * arguments, or on the bundled index.html, and installs the menu with its Go submenu and the menu
 * handler. It then starts the update thread if a body is given. The Go items reach
 * handle_menu_event through their ids.
 */
#include "shell/setup.h"

#include <utility>

#include "config/build_config.h"
#include "context/app_context.h"
#include "shell/fatal.h"
#include "shell/host_memory.h"
#include "shell/portal_window.h"
#include "shell/start_url.h"
#include "support/detached_thread.h"

namespace velmora {

std::expected<void, PlatformError> setup_shell(const ShellApp& app,
                                               const UpdateThreadMain& update_thread_main) {
  WindowAddress address = LocalPage{"index.html"};
  if (auto start = find_start_url(app->arguments())) {
    remember_host("main", start->hostname());
    address = std::move(*start);
  }
  // A failure here ends setup before the menu is built; the host recorded above stays recorded.
  if (auto window = open_portal_window(app, "main", std::move(address)); !window) {
    return std::unexpected(window.error());
  }
  if (auto menu = build_app_menu(app); !menu) return menu;
  app->set_menu_handler(&handle_menu_event);
  if (update_thread_main) {
    // The thread gets its own copies of the function and the application handle.
    auto started = start_detached_thread([update_thread_main, app] { update_thread_main(app); });
    if (!started) fatal_stop("failed to spawn thread: " + started.error());
  }
  return {};
}

std::expected<Submenu, PlatformError> build_go_menu() {
  struct Spec {
    std::string_view id, label, accelerator;
  };
  auto item = [](const Spec& spec) -> std::expected<MenuEntry, PlatformError> {
    auto accelerator = parse_accelerator(spec.accelerator);
    if (!accelerator) return std::unexpected(accelerator.error());
    return MenuItem{std::string(spec.id), std::string(spec.label), std::move(*accelerator), true};
  };
  Submenu go{"Go", true, SubmenuRole::Plain, {}};
  for (const Spec& spec :
       {Spec{"go-back", "Back", "Ctrl+["}, Spec{"go-forward", "Forward", "Ctrl+]"},
        Spec{"go-reload", "Reload", "Ctrl+R"}}) {
    // An accelerator that fails to parse aborts the whole submenu with that error.
    auto entry = item(spec);
    if (!entry) return std::unexpected(entry.error());
    go.entries.push_back(std::move(*entry));
  }
  go.entries.emplace_back(MenuSeparator{});
  auto home = item(Spec{"go-home", "Home", "Ctrl+Shift+H"});
  if (!home) return std::unexpected(home.error());
  go.entries.push_back(std::move(*home));
  return go;
}

std::expected<void, PlatformError> build_app_menu(const ShellApp& app) {
  auto menu = make_default_menu(app->application_name(), app->context().product_info.name);
  if (!menu) return std::unexpected(menu.error());
  auto go = build_go_menu();
  if (!go) return std::unexpected(go.error());
  const std::size_t n = menu->size();
  // Go goes two entries before the end, so a menu of five entries gets it at position 3; a menu
  // with fewer than two entries gets it first.
  const std::size_t position = n < 2 ? 0 : n - 2;
  if (auto inserted = menu->insert(std::move(*go), position); !inserted) return inserted;
  return app->set_menu(std::move(*menu));
}

void handle_menu_event(const ShellApp& app, const MenuEvent& event) {
  std::shared_ptr<WebviewWindow> target;
  // The first window that reports focus wins. A failed focus query counts as unfocused, and when
  // no window is focused the event is ignored.
  for (const auto& window : app->windows()) {
    const auto focused = window->is_focused();
    if (focused && *focused) {
      target = window;
      break;
    }
  }
  if (!target) return;
  if (event.id == "go-back") {
    (void)target->evaluate_script("history.back()");
  } else if (event.id == "go-forward") {
    (void)target->evaluate_script("history.forward()");
  } else if (event.id == "go-reload") {
    (void)target->evaluate_script("location.reload()");
  } else if (event.id == "go-home") {
    // Home is rebuilt from the configured app host on each use; a host that does not form a URL
    // stops the program.
    auto home = Url::parse("https://" + std::string(config::kAppHost) + "/");
    if (!home) fatal_stop("appvärdens adress");
    (void)target->navigate(*home);
  }
}

}  // namespace velmora
