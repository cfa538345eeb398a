// Portal windows as the platform gives them: one native window with one web view filling it,
// known by a label unique among the open windows.
//
// Threading: every operation of WebviewWindow may be called from any thread. Called on the
// main thread it runs at once; called on another thread the platform posts it to the main
// thread's event loop and the caller waits for the answer (so a caller on another thread must
// not hold a lock that main-thread code may take). The hooks and callbacks below are always
// called on the main thread.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"
#include "platform/platform_error.h"
#include "support/url/url.h"

namespace velmora {

class WebviewWindow;

// What a window shows first: an external web address, or a path of the shell's own pages
// at the local origin (for example "index.html").
struct LocalPage {
  std::string path;
  friend bool operator==(const LocalPage&, const LocalPage&) = default;
};
using WindowAddress = std::variant<Url, LocalPage>;

// A hook's answer: let the web view go on, or cancel the request.
enum class Decision { Proceed, Cancel };

// What the web view tells about where a navigation request comes from. The frame is Main only
// when the web view shows that the request is the main frame's own; a sub-frame's request, and
// one the web view does not place, is Other.
enum class NavigationFrame { Main, Other };
enum class UserGesture { No, Yes };  // Yes: a click or key press of the user started it
struct NavigationSource {
  NavigationFrame frame = NavigationFrame::Main;
  UserGesture gesture = UserGesture::No;
};

// The navigation hook: every navigation request of the window, main frame and sub-frames
// alike, also the ones the shell starts itself. Requests the web view marks as downloads,
// requests without an address and addresses the URL parser cannot read never reach it.
using NavigationHook = std::function<Decision(const Url& url, NavigationSource source)>;

// The window features a page asked for; not used by the shell.
struct WindowFeatures {};

// The new-window hook: a page asks for a new window ("about:blank" when it named no address).
// Cancel: the web view creates no window.
using NewWindowHook = std::function<Decision(Url url, const WindowFeatures& features)>;

// Download events. At Requested the hook may change destination; Proceed saves the download
// there, Cancel stops it. At Finished the answer is not used. path is absent when the web view
// does not report it.
struct DownloadRequested {
  Url url;
  std::filesystem::path destination;
};
enum class DownloadOutcome { Succeeded, Failed };
struct DownloadFinished {
  Url url;
  std::optional<std::filesystem::path> path;
  DownloadOutcome outcome = DownloadOutcome::Failed;
};
using DownloadEvent = std::variant<DownloadRequested, DownloadFinished>;
using DownloadHook = std::function<Decision(DownloadEvent& event)>;

// Page loads of the main frame: Started when the web view has committed to the new page,
// Finished when it has finished loading.
enum class PageLoadEvent { Started, Finished };
using PageLoadHook = std::function<void(const std::shared_ptr<WebviewWindow>& window,
                                        PageLoadEvent event, const Url& url)>;

enum class TitleBarStyle { Visible, Overlay };  // Overlay: the page reaches the top edge
enum class TitleVisibility { Shown, Hidden };
enum class FileDrop { Enabled, Disabled };  // Disabled: drops reach the page as DOM events
enum class ScriptFrames { MainFrameOnly, AllFrames };
enum class Switch { Off, On };

struct InitializationScript {
  std::string source;
  ScriptFrames frames = ScriptFrames::MainFrameOnly;
};

// Everything the window builder is given. Unset options keep the platform's defaults:
// resizable, minimizable, maximizable, closable, takes the focus when shown, default
// placement, the context's default icon, the engine's user agent, no zoom keys, persistent
// data store.
struct WindowOptions {
  std::string label;
  WindowAddress address;
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  std::optional<Rgba> background_color;  // both the window and the web view
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  TitleVisibility title_visibility = TitleVisibility::Shown;
  FileDrop file_drop = FileDrop::Enabled;
  std::vector<InitializationScript> initialization_scripts;
  NavigationHook on_navigation;  // empty: every request proceeds
  NewWindowHook on_new_window;   // empty: every request is cancelled
  DownloadHook on_download;      // empty: downloads proceed to the proposed destination
  PageLoadHook on_page_load;     // empty: nothing
};

// Events the window-state service listens to on each window.
struct WindowResized {
  PhysicalSize size;
};
struct WindowMoved {
  PhysicalPosition position;
};
struct WindowCloseRequested {};
using WindowEvent = std::variant<WindowResized, WindowMoved, WindowCloseRequested>;
using WindowEventHandler = std::function<void(const WindowEvent& event)>;

// The result of evaluating a script: the value written as JSON text (a string arrives in
// double quotes with JSON escapes); a script that yields no value gives the empty text.
using ScriptResult = std::expected<std::string, PlatformError>;
using ScriptResultCallback = std::function<void(ScriptResult result)>;

using Result = std::expected<void, PlatformError>;
template <typename T>
using ResultOf = std::expected<T, PlatformError>;

class WebviewWindow {
 public:
  virtual ~WebviewWindow() = default;

  [[nodiscard]] virtual const std::string& label() const = 0;

  // The web view.
  [[nodiscard]] virtual Result navigate(const Url& url) = 0;
  // Runs a script in the main frame's page without waiting for it.
  [[nodiscard]] virtual Result evaluate_script(std::string_view script) = 0;
  // Runs a script and calls back on the main thread with its result. The returned error is
  // that of handing the request over (for example a window that is gone).
  [[nodiscard]] virtual Result evaluate_script(std::string_view script,
                                               ScriptResultCallback callback) = 0;
  [[nodiscard]] virtual Result set_webview_background_color(Rgba color) = 0;

  // The window.
  [[nodiscard]] virtual Result set_background_color(Rgba color) = 0;
  [[nodiscard]] virtual ResultOf<bool> is_focused() = 0;
  [[nodiscard]] virtual ResultOf<bool> is_maximized() = 0;
  [[nodiscard]] virtual ResultOf<bool> is_minimized() = 0;
  [[nodiscard]] virtual ResultOf<bool> is_visible() = 0;
  [[nodiscard]] virtual ResultOf<bool> is_decorated() = 0;
  [[nodiscard]] virtual ResultOf<bool> is_resizable() = 0;
  [[nodiscard]] virtual ResultOf<bool> is_maximizable() = 0;
  [[nodiscard]] virtual ResultOf<bool> is_fullscreen() = 0;
  [[nodiscard]] virtual ResultOf<PhysicalSize> inner_size() = 0;
  [[nodiscard]] virtual ResultOf<PhysicalPosition> outer_position() = 0;
  [[nodiscard]] virtual Result set_inner_size(PhysicalSize size) = 0;
  [[nodiscard]] virtual Result set_outer_position(PhysicalPosition position) = 0;
  [[nodiscard]] virtual Result maximize() = 0;
  [[nodiscard]] virtual Result unmaximize() = 0;
  [[nodiscard]] virtual Result unminimize() = 0;
  [[nodiscard]] virtual Result set_fullscreen(Switch state) = 0;
  [[nodiscard]] virtual Result set_decorations(Switch state) = 0;
  [[nodiscard]] virtual Result show() = 0;
  [[nodiscard]] virtual Result set_focus() = 0;
  // Closes the window for good; it leaves the application's window table.
  [[nodiscard]] virtual Result close() = 0;

  // Adds a listener for resize, move and close-request events (window-state service).
  virtual void on_window_event(WindowEventHandler handler) = 0;
};

}  // namespace velmora
