/*
 * Runs the Application on GTK and WebKit. attach_toolkit must run first on the main thread: it
 * makes the persistent web context, the local page server, the download watch, the shared menubar
 * and the window list, and until then building windows and setting the menu report "no display
 * yet". Windows are built on the main thread into a map by label under windows_mutex_; their hooks
 * hold weak pointers, turn web view events into window events and remove the entry when the window
 * is destroyed. Page calls go from the bridge to route_page_call, menu items to the one menu
 * handler, and standard actions to the active window. quit posts the ExitRequested callback and
 * GTK's quit, shut_down runs the exit work once, and restart leaves a mark that the relaunch
 * decision reads.
 */
#include "platform/gtk/gtk_application.h"

#include "platform/posix/user_folders.h"

#include <cstdio>
#include <thread>

#include "config/build_config.h"
#include "platform/gtk/command_router.h"
#include "platform/gtk/context_seam.h"
#include "platform/gtk/download_watch.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/local_scheme.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/message_dialog.h"
#include "platform/gtk/web_context.h"
#include "platform/gtk/worker_pool.h"
#include "platform/posix/user_folders.h"

namespace velmora::gtk {
namespace {

// A URL is used as written; a local page becomes the local origin followed by its path, with a
// slash put in front when missing, so path "index.html" gives the origin followed by
// "/index.html".
std::string address_text(const WindowAddress& address) {
  if (const auto* url = std::get_if<Url>(&address)) return url->href();
  const auto& page = std::get<LocalPage>(address);
  std::string path = page.path;
  if (!path.starts_with('/')) path.insert(path.begin(), '/');
  return std::string(config::kLocalOrigin) + path;
}

// Finds the window whose web view started the download by its label, so that the download uses
// that window's hook; a view with no registered window gets an empty hook and the download goes to
// the proposed destination.
void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* app = static_cast<GtkShellApplication*>(data);
  WebWindow* native = WebWindow::from_widget(GTK_WIDGET(webkit_download_get_web_view(download)));
  auto window = native != nullptr ? app->window(native->label()) : nullptr;
  auto* gtk_window = dynamic_cast<GtkWebviewWindow*>(window.get());
  watch_download(download, gtk_window != nullptr ? gtk_window->download_hook() : DownloadHook{},
                 app->downloads_folder());
}

}  // namespace

GtkShellApplication::GtkShellApplication(std::shared_ptr<const AppContext> context,
                                         std::vector<std::string> arguments)
    : context_(std::move(context)), arguments_(std::move(arguments)) {
  // The handler is copied under the lock and called after the lock is released, so menu_mutex_ is
  // not held while the handler runs and the handler may call set_menu_handler.
  menu_actions_.item = [this](const std::string& id) {
    MenuHandler handler;
    {
      std::lock_guard lock(menu_mutex_);
      handler = menu_handler_;
    }
    // shared_from_this needs the application to be owned by a shared_ptr by the time an item is
    // picked; with no handler set, the event is dropped.
    if (handler) handler(std::static_pointer_cast<Application>(shared_from_this()), MenuEvent{id});
  };
  menu_actions_.standard = [this](StandardAction action) { on_standard_action(action); };
}

void GtkShellApplication::attach_toolkit(GtkApplication* native) {
  native_ = native;
  // The web context keeps its data in the product's data store folders, so it outlasts the
  // process.
  web_context_ = make_persistent_web_context(data_store_folders(config::kProductName));
  // The server holds the context itself rather than a reference: it answers on a worker, which
  // may still be busy with a request while the application goes at the end of the run.
  register_local_scheme(
      web_context_, std::string(config::kLocalScheme),
      [ctx = context_](const std::string& address) { return serve_local(*ctx, address); });
  // This is passed as the signal's data; the destructor disconnects the handler by that same data.
  g_signal_connect(web_context_, "download-started", G_CALLBACK(on_download_started), this);
  menubar_ = g_menu_new();
  // Every window is later made with this same model, so one install_menu call changes the menu of
  // all of them.
  gtk_application_set_menubar(native_, G_MENU_MODEL(menubar_));
  window_list_ = std::make_unique<WindowList>(native_);
  menu_actions_.window_list = window_list_->menu();
}

GtkShellApplication::~GtkShellApplication() {
  // The GTK objects live until the process ends; the last handle of the application may be
  // dropped on any thread, where GTK must not be touched.
  if (web_context_ != nullptr && on_main_thread()) {
    g_signal_handlers_disconnect_by_data(web_context_, this);
  } else {
    (void)window_list_.release();  // its signal handlers stay valid for the life of GTK
  }
}

std::string GtkShellApplication::application_name() const {
  const char* name = g_get_application_name();
  // GLib gives null when no application name was set; the product name from the context stands in
  // then.
  return name != nullptr ? name : product_names(*context_).name;
}

std::expected<std::shared_ptr<WebviewWindow>, PlatformError> GtkShellApplication::build_window(
    WindowOptions options) {
  // Options are captured by reference: call_on_main makes the caller wait until the work has run
  // on the main thread.
  auto built = call_on_main([this, &options] { return build_on_main(std::move(options)); });
  if (!built) return std::unexpected(built.error());
  std::shared_ptr<WebviewWindow> window = *built;
  // Each service hears of the window, in registration order, before it is first shown; a failed
  // build returns the error and no service hears of it.
  for (const auto& service : services_) service->window_created(*this, window);
  show_built_window(*built);
  return window;
}

std::expected<std::shared_ptr<GtkWebviewWindow>, PlatformError> GtkShellApplication::build_on_main(
    WindowOptions options) {
  // Once shut_down has marked the loop ended, no new window is made.
  if (loop_ended()) return std::unexpected(PlatformError{"the event loop has ended"});
  if (native_ == nullptr) return std::unexpected(PlatformError{"no display yet"});
  {
    std::lock_guard lock(windows_mutex_);
    // A label in use is refused before any GTK object is made.
    if (windows_.contains(options.label)) {
      return std::unexpected(
          PlatformError{"a window with label `" + options.label + "` already exists"});
    }
  }
  auto wrapper = std::make_shared<GtkWebviewWindow>(options.label);
  wrapper->set_download_hook(std::move(options.on_download));

  const GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The page bridge goes on this window's own content manager; calls from its page come back to
  // on_page_call together with the view that made them.
  install_page_bridge(content.get(),
                      [this](WebKitWebView* view, BridgeCall call, BridgeReply reply) {
                        on_page_call(view, std::move(call), std::move(reply));
                      });

  WebWindowSpec spec;
  spec.label = options.label;
  spec.address = address_text(options.address);
  spec.title = options.title;
  // Logical sizes are truncated to whole pixels, so a width of 800.9 becomes 800; without an inner
  // size the spec keeps its own values.
  if (options.inner_size) {
    spec.width = static_cast<int>(options.inner_size->width);
    spec.height = static_cast<int>(options.inner_size->height);
  }
  if (options.min_inner_size) {
    spec.min_width = static_cast<int>(options.min_inner_size->width);
    spec.min_height = static_cast<int>(options.min_inner_size->height);
  } else {
    spec.min_width = spec.min_height = -1;
  }
  // Without a background colour the window is opaque white: all four packed channels at their
  // highest.
  spec.background_rgba =
      options.background_color ? pack_rgba(*options.background_color) : 0xffffffff;
  // Every style other than Overlay gives the native title bar.
  spec.title_bar =
      options.title_bar_style == TitleBarStyle::Overlay ? TitleBar::Overlay : TitleBar::Native;
  // The platform's page scripts come first and run in the main frame only; the window's own
  // initialization scripts follow in their given order with their own frame setting.
  for (const auto& source : page_scripts_)
    spec.scripts.push_back({source, ScriptFrames::MainFrameOnly});
  for (auto& script : options.initialization_scripts) spec.scripts.push_back(std::move(script));

  WebWindowHooks hooks;
  if (options.on_navigation) {
    hooks.navigation = [hook = std::move(options.on_navigation)](const std::string& address,
                                                                 NavigationSource source) {
      auto url = Url::parse(address);
      if (!url) return true;  // an address the parser cannot read: the web view decides alone
      // Only Proceed lets the navigation go on; every other decision refuses it.
      return hook(*url, source) == Decision::Proceed;
    };
  }
  // Installed even without a hook, so every new-window request passes through here; the hook hears
  // the parsed address with default features and its decision is discarded.
  hooks.new_window = [hook = std::move(options.on_new_window)](const std::string& address) {
    auto url = Url::parse(address);
    if (!url || !hook) return;                      // refused without asking
    (void)hook(std::move(*url), WindowFeatures{});  // the page never gets a window of its own
  };
  // The hooks hold only a weak pointer: they never keep the wrapper alive and do nothing once it
  // is gone.
  std::weak_ptr<GtkWebviewWindow> weak = wrapper;
  if (options.on_page_load) {
    hooks.page_load = [hook = std::move(options.on_page_load), weak](PageLoadStage stage,
                                                                     const std::string& address) {
      auto self = weak.lock();
      auto url = Url::parse(address);
      // Dropped when the wrapper is gone or the address does not parse; every stage other than
      // Started reaches the hook as Finished.
      if (!self || !url) return;
      hook(self, stage == PageLoadStage::Started ? PageLoadEvent::Started : PageLoadEvent::Finished,
           *url);
    };
  }
  hooks.close_requested = [weak] {
    // Only reports the request as an event; this hook does not close the window.
    if (auto self = weak.lock()) self->emit(WindowCloseRequested{});
  };
  // A configure event carries both size and position; each is told only when it changed, so
  // that a resize is not also a move (the window-state service keeps the position before the
  // latest move).
  hooks.configured = [weak, last_size = std::optional<PhysicalSize>(),
                      last_position = std::optional<PhysicalPosition>()]() mutable {
    auto self = weak.lock();
    if (!self) return;
    // last_size and last_position belong to this window's lambda and start empty, so the first
    // configure event reports both a resize and a move.
    if (auto size = self->inner_size(); size && *size != last_size) {
      last_size = *size;
      self->emit(WindowResized{*size});
    }
    if (auto position = self->outer_position(); position && *position != last_position) {
      last_position = *position;
      self->emit(WindowMoved{*position});
    }
  };
  // The wrapper is detached, and the entry is erased only while it still maps to this same
  // wrapper, so a late destroy of an old window leaves a newer window with the same label
  // registered.
  hooks.destroyed = [this, weak] {
    auto self = weak.lock();
    if (!self) return;
    self->detach();
    std::lock_guard lock(windows_mutex_);
    if (auto it = windows_.find(self->label()); it != windows_.end() && it->second == self) {
      windows_.erase(it);
    }
  };

  // The window is not shown here; show_built_window shows it once the services have seen it.
  WebWindow* native = WebWindow::create(native_, web_context_, content.get(), std::move(spec),
                                        std::move(hooks), G_MENU_MODEL(menubar_));
  attach_page_bridge(native->web_view());
  wrapper->attach(native);
  std::lock_guard lock(windows_mutex_);
  // Registration comes last, once the native window is attached to the wrapper.
  windows_.emplace(wrapper->label(), wrapper);
  return wrapper;
}

void GtkShellApplication::show_built_window(const std::shared_ptr<GtkWebviewWindow>& window) {
  // First shown here, after the services (the window-state service's restore), so that a
  // window appears where it was saved instead of moving there.
  (void)call_on_main([&window]() -> std::expected<void, PlatformError> {
    // The native window may already be gone, destroyed between the build and this call; then
    // nothing is shown.
    if (WebWindow* native = window->native()) native->show_first();
    return {};
  });
}

// Callable from any thread: only the map is read, under windows_mutex_.
std::shared_ptr<WebviewWindow> GtkShellApplication::window(std::string_view label) {
  std::lock_guard lock(windows_mutex_);
  const auto it = windows_.find(label);
  return it != windows_.end() ? it->second : nullptr;
}

// A snapshot: windows opened or closed afterwards do not change the returned list.
std::vector<std::shared_ptr<WebviewWindow>> GtkShellApplication::windows() {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<WebviewWindow>> all;
  for (const auto& [label, window] : windows_) all.push_back(window);
  return all;
}

std::shared_ptr<GtkWebviewWindow> GtkShellApplication::active_window() {
  // Null before attach_toolkit has given the GTK application.
  if (native_ == nullptr) return nullptr;
  // The window whose menu an item was picked from, else the one focused last.
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, window] : windows_) {
      if (WebWindow* native = window->native(); native != nullptr && native->menu_is_up())
        return window;
    }
  }
  // GTK's active window is turned back into its wrapper through the label; a window that is no
  // WebWindow, or none at all, gives null.
  GtkWindow* active = gtk_application_get_active_window(native_);
  WebWindow* native = WebWindow::from_widget(GTK_WIDGET(active));
  if (native == nullptr) return nullptr;
  return std::dynamic_pointer_cast<GtkWebviewWindow>(window(native->label()));
}

std::expected<std::vector<Monitor>, PlatformError> GtkShellApplication::monitors() {
  return call_on_main([]() -> std::expected<std::vector<Monitor>, PlatformError> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::unexpected(PlatformError{"no display"});
    std::vector<Monitor> all;
    // GDK gives each monitor's area in logical pixels, so every value is multiplied by that
    // monitor's scale factor: an area of 1920 by 1080 at x 1920 and scale 2 becomes 3840 by 2160
    // at x 3840.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* monitor = gdk_display_get_monitor(display, i);
      GdkRectangle area;
      gdk_monitor_get_geometry(monitor, &area);
      const int scale = gdk_monitor_get_scale_factor(monitor);
      all.push_back(Monitor{{area.x * scale, area.y * scale},
                            {static_cast<std::uint32_t>(area.width * scale),
                             static_cast<std::uint32_t>(area.height * scale)}});
    }
    return all;
  });
}

std::expected<void, PlatformError> GtkShellApplication::set_menu(Menu menu) {
  return call_on_main([this, &menu]() -> std::expected<void, PlatformError> {
    if (native_ == nullptr) return std::unexpected(PlatformError{"no display yet"});
    // Fills the one shared menubar, so the change reaches every window at once.
    install_menu(native_, menubar_, menu, &menu_actions_);
    return {};
  });
}

void GtkShellApplication::set_menu_handler(MenuHandler handler) {
  std::lock_guard lock(menu_mutex_);
  menu_handler_ = std::move(handler);
}

std::optional<std::filesystem::path> GtkShellApplication::downloads_folder() const {
  // The XDG download folder as GLib reports it; the home fallback may not exist yet, and the
  // download watch makes missing folders before saving.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return folder;
  auto home = posix::home_folder();
  if (!home) return std::nullopt;
  return *home / "Downloads";
}

std::expected<void, PlatformError> GtkShellApplication::run_on_main_thread(
    std::function<void()> work) {
  // Refused only after shut_down; otherwise the work is posted and runs later on the main thread,
  // after this has returned.
  if (loop_ended()) return std::unexpected(PlatformError{"the event loop has ended"});
  post_to_main(std::move(work));
  return {};
}

void GtkShellApplication::spawn_task(std::function<void()> task) {
  shared_run_time().spawn(std::move(task));
}

// Kept resources are released all together by clear_resources during shut_down.
void GtkShellApplication::keep_resource(std::shared_ptr<void> resource) {
  std::lock_guard lock(resources_mutex_);
  resources_.push_back(std::move(resource));
}

void GtkShellApplication::clear_resources() {
  // gone is declared before the lock, so the lock is released before gone is destroyed: the
  // resources' destructors run outside resources_mutex_.
  std::vector<std::shared_ptr<void>> gone;
  std::lock_guard lock(resources_mutex_);
  gone.swap(resources_);
}

void GtkShellApplication::quit() {
  // Does nothing after shut_down; from any thread, the ExitRequested callback and GTK's quit run
  // later, in that order, on the main thread.
  if (loop_ended()) return;
  post_to_main([this] {
    if (run_callback_) {
      run_callback_(std::static_pointer_cast<Application>(shared_from_this()),
                    RunEvent::ExitRequested);
    }
    g_application_quit(G_APPLICATION(native_));
  });
}

void GtkShellApplication::restart() {
  // The main thread asks only while the loop runs or during the shut-down, before the exit
  // decision; another thread that comes after the decision waits on the lock until the process
  // ends. So the mark is either set before the decision, which then relaunches, or never.
  if (on_main_thread() && restart_mark_.decided()) return;
  // The mark is set before quit, so the shut-down's relaunch decision sees it.
  restart_mark_.request();
  quit();  // nothing to do when the loop is already ending: the mark is seen all the same
  if (!on_main_thread()) {
    // The caller's thread stays here until the process ends.
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  }
}

void GtkShellApplication::quit_by_system() {
  // The mark is told that the system asked for the quit before the ordinary quit is posted.
  restart_mark_.system_quit();
  quit();
}

void GtkShellApplication::shut_down() {
  // Runs once. loop_ended_ is set first, so from here on window builds and run_on_main_thread fail
  // and quit does nothing.
  if (shut_down_) return;
  shut_down_ = true;
  loop_ended_.store(true);
  // This handle keeps the application alive while the services' exit work and the run callback
  // run.
  const ShellApp self = std::static_pointer_cast<Application>(shared_from_this());
  // The order follows AppBuilder::run: the services' exit work in registration order, the Exit
  // callback, the resources, then the windows.
  for (const auto& service : services_) service->exit(*this);
  if (run_callback_) run_callback_(self, RunEvent::Exit);
  clear_resources();
  take_down_windows();
}

bool GtkShellApplication::restart_requested() { return restart_mark_.requested(); }

// Once decided, a restart asked for on the main thread returns at once without setting the mark.
bool GtkShellApplication::decide_relaunch() { return restart_mark_.decide(); }

void GtkShellApplication::take_down_windows() {
  // The wrappers are copied under the lock and destroyed outside it: each destroy runs the
  // destroyed hook, which takes windows_mutex_ itself to erase its entry.
  std::vector<std::shared_ptr<GtkWebviewWindow>> open;
  {
    std::lock_guard lock(windows_mutex_);
    for (const auto& [label, window] : windows_) open.push_back(window);
  }
  for (const auto& window : open) {
    if (WebWindow* native = window->native()) gtk_widget_destroy(GTK_WIDGET(native->window()));
  }
}

void GtkShellApplication::on_page_call(WebKitWebView* view, BridgeCall call, BridgeReply reply) {
  // The view is matched to its window by label; the call is then tested against the context's
  // access grants.
  WebWindow* native = WebWindow::from_widget(GTK_WIDGET(view));
  auto window = native != nullptr
                    ? std::dynamic_pointer_cast<GtkWebviewWindow>(this->window(native->label()))
                    : nullptr;
  if (!window) return;  // the window is going away: no answer
  route_page_call(page_call_grants(context()), window, std::move(call), std::move(reply));
}

void GtkShellApplication::on_standard_action(StandardAction action) {
  // Undo, cut, paste and the other edits, as well as close, minimize, zoom and full screen, act on
  // the active window and do nothing without one; About, Hide and Quit do not need a window.
  auto active = active_window();
  WebWindow* native = active ? active->native() : nullptr;
  auto edit = [native](const char* command) {
    if (native != nullptr) webkit_web_view_execute_editing_command(native->web_view(), command);
  };
  switch (action) {
    case StandardAction::About: {
      const ProductNames names = product_names(*context_);
      present_about_dialog(names.name, names.version);
      break;
    }
    case StandardAction::Hide: {
      // Hide iconifies every open window while windows_mutex_ is held.
      std::lock_guard lock(windows_mutex_);
      for (const auto& [label, window] : windows_) {
        if (WebWindow* w = window->native()) gtk_window_iconify(w->window());
      }
      break;
    }
    case StandardAction::Quit:
      quit();
      break;
    case StandardAction::CloseWindow:
      if (native != nullptr) native->close();
      break;
    case StandardAction::Undo:
      edit(WEBKIT_EDITING_COMMAND_UNDO);
      break;
    case StandardAction::Redo:
      edit(WEBKIT_EDITING_COMMAND_REDO);
      break;
    case StandardAction::Cut:
      edit(WEBKIT_EDITING_COMMAND_CUT);
      break;
    case StandardAction::Copy:
      edit(WEBKIT_EDITING_COMMAND_COPY);
      break;
    case StandardAction::Paste:
      edit(WEBKIT_EDITING_COMMAND_PASTE);
      break;
    case StandardAction::SelectAll:
      edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
      break;
    case StandardAction::ToggleFullScreen:
      if (active) {
        // An unknown full-screen state counts as not full screen, so the toggle turns full screen
        // on.
        const bool full = active->is_fullscreen().value_or(false);
        (void)active->set_fullscreen(full ? Switch::Off : Switch::On);
      }
      break;
    case StandardAction::Minimize:
      if (native != nullptr) gtk_window_iconify(native->window());
      break;
    case StandardAction::Zoom:
      // Zoom toggles the maximized state of the active window.
      if (native != nullptr) native->toggle_maximize();
      break;
  }
}

}  // namespace velmora::gtk
