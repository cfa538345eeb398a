// Portal windows: "main" and the extra windows "w2", "w3", ..., all with the same look, the
// drag strip and the shell's web-view hooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "platform/application.h"
#include "support/url/url.h"

namespace velmora {

// A portal window as the platform's window table holds it.
using PortalWindow = std::shared_ptr<WebviewWindow>;

// Numbers the extra windows; first value 2, read and increased in one atomic step.
extern std::atomic<std::uint32_t> extra_window_counter;

// The settings every portal window gets (the window builder's options before label, address
// and hooks are filled in).
[[nodiscard]] WindowOptions portal_window_settings();

// Builds the window and its web view under label and starts loading address. Returns the
// platform's build error unchanged (for example a label already in use). Any thread.
[[nodiscard]] std::expected<PortalWindow, PlatformError> open_portal_window(const ShellApp& app,
                                                                            std::string_view label,
                                                                            WindowAddress address);

// Opens an extra window on url from a thread of its own and returns at once. Reports nothing:
// a window that cannot be built simply does not appear, and its number stays used.
void open_extra_window(const ShellApp& app, Url url);

}  // namespace velmora
