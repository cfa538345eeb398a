// The set-up step: the first window, the menu bar with its "Go" menu, the menu handler and the
// update thread.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include "platform/application.h"

namespace velmora {

// The body of the update thread, given its own copy of the application handle.
using UpdateThreadMain = std::function<void(ShellApp app)>;

// Runs once on the main thread when the event loop has started. An error stops the program.
// update_thread_main may be empty while the updater is not part of the build: no update thread
// is started then.
[[nodiscard]] std::expected<void, PlatformError> setup_shell(
    const ShellApp& app, const UpdateThreadMain& update_thread_main);

// The default menu with "Go" inserted between "View" and "Window", installed as the
// application menu.
[[nodiscard]] std::expected<void, PlatformError> build_app_menu(const ShellApp& app);

// The "Go" submenu: Back, Forward, Reload, a separator and Home.
[[nodiscard]] std::expected<Submenu, PlatformError> build_go_menu();

// The application-wide menu handler: acts on the focused portal window only.
void handle_menu_event(const ShellApp& app, const MenuEvent& event);

}  // namespace velmora
