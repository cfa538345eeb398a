/*
 * Builds every portal window from one shared set of options and wires the platform's page-load,
 * navigation, new-window and download hooks to the shell's handlers. Extra windows are built on a
 * detached thread, with labels drawn from a shared counter; the target host is recorded under the
 * new label before the window is built.
 */
#include "shell/portal_window.h"

#include <utility>

#include "shell/downloads.h"
#include "shell/drag_strip.h"
#include "shell/fatal.h"
#include "shell/host_memory.h"
#include "shell/navigation.h"
#include "shell/page_load.h"
#include "support/concat.h"
#include "support/detached_thread.h"

namespace velmora {

// Starts at 2, so the first extra window is w2; fetch_add gives each thread a distinct number even
// when two windows open at once.
std::atomic<std::uint32_t> extra_window_counter{2};

namespace {
constexpr Rgba kGroundColor{0x16, 0x17, 0x1a, 0xff};
}  // namespace

WindowOptions portal_window_settings() {
  WindowOptions options;
  options.title = "velmora.";
  options.inner_size = LogicalSize{1280, 820};
  options.min_inner_size = LogicalSize{420, 560};
  options.background_color = kGroundColor;
  options.title_bar_style = TitleBarStyle::Overlay;
  options.title_visibility = TitleVisibility::Hidden;
  options.file_drop = FileDrop::Disabled;
  options.initialization_scripts.push_back(
      InitializationScript{std::string(DRAG_STRIP_SCRIPT), ScriptFrames::MainFrameOnly});
  return options;
}

std::expected<PortalWindow, PlatformError> open_portal_window(const ShellApp& app,
                                                              std::string_view label,
                                                              WindowAddress address) {
  // The window table inside the application owns the hooks, so they hold the application
  // weakly: a strong handle would keep the application alive through its own windows.
  const std::weak_ptr<Application> weak_app = app;
  WindowOptions options = portal_window_settings();
  options.label = std::string(label);
  options.address = std::move(address);
  // A plain function pointer is enough here: handle_page_load needs no application handle.
  options.on_page_load = &handle_page_load;
  options.on_navigation = [weak_app, own_label = std::string(label)](const Url& url,
                                                                     NavigationSource source) {
    const ShellApp strong = weak_app.lock();
    return strong ? handle_navigation(strong, own_label, url, source) : Decision::Cancel;
  };
  options.on_new_window = [weak_app](Url url, const WindowFeatures& features) {
    if (const ShellApp strong = weak_app.lock()) {
      return handle_new_window(strong, std::move(url), features);
    }
    return Decision::Cancel;
  };
  options.on_download = [weak_app](DownloadEvent& event) {
    const ShellApp strong = weak_app.lock();
    // Unlike navigation and new windows, which are cancelled, a download goes ahead once the
    // application is gone.
    return strong ? handle_download(strong, event) : Decision::Proceed;
  };
  return app->build_window(std::move(options));
}

void open_extra_window(const ShellApp& app, Url url) {
  auto started = start_detached_thread([app, url = std::move(url)]() mutable {
    // The number is taken before the build, so a failed build leaves a gap: if w3 fails, the next
    // window is w4.
    const std::uint32_t n = extra_window_counter.fetch_add(1);
    const std::string label = concat("w", std::to_string(n));
    remember_host(label, url.hostname());
    // On failure the error is dropped; on success the window table keeps the window.
    (void)open_portal_window(app, label, std::move(url));
  });
  // Failing to start the thread stops the program instead of dropping the request.
  if (!started) fatal_stop("failed to spawn thread: " + started.error());
}

}  // namespace velmora
