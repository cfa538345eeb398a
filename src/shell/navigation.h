// The navigation and new-window hooks of every portal window, and the two actions they use.
#pragma once

#include <string>
#include <string_view>

#include "platform/application.h"
#include "support/url/url.h"

namespace velmora {

// Judges one navigation request of the window labelled label. Main thread. An address for
// the default handler is handed over for the main frame, or when the user started the
// navigation: a frame cannot start other programs on its own.
[[nodiscard]] Decision handle_navigation(const ShellApp& app, std::string_view label,
                                         const Url& url, NavigationSource source = {});

// A page asks for a new window: always refused; the shell opens an extra window or hands the
// address to the default handler itself, as the URL policy says. Main thread.
[[nodiscard]] Decision handle_new_window(const ShellApp& app, Url url,
                                         const WindowFeatures& features);

// Sends the window labelled label to url a moment later, from a detached task of the
// asynchronous run time. Returns at once; a window that is gone by then is not an error.
void queue_navigation(const ShellApp& app, std::string_view label, Url url);

// Hands the address to the user's default handler; errors are dropped.
void open_in_browser(const ShellApp& app, std::string_view address);

}  // namespace velmora
