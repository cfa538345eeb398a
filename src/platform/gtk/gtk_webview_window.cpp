/*
 * Carries out every window operation by passing a lambda to with_native, which uses call_on_main
 * to reach the main thread and runs it against the attached WebWindow, or returns the
 * closed-window error when none is bound. Queries read GTK state and turn logical sizes and
 * positions into physical ones by multiplying by the widget's scale factor, and setters divide
 * back. A script with a result callback boxes that callback on the heap, and on_script_done takes
 * it back when WebKit finishes. Window events reach listeners registered under a mutex, copied
 * before they are called.
 */
#include "platform/gtk/gtk_webview_window.h"

#include <cmath>

#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/main_thread.h"

namespace velmora::gtk {
namespace {

// Before the window is realized it has no GdkWindow, so an empty state is returned and
// is_minimized and is_fullscreen then answer false.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk != nullptr ? gdk_window_get_state(gdk) : GdkWindowState{};
}

PlatformError gone() { return PlatformError{"the window is closed"}; }

// Takes back ownership of the callback that evaluate_script boxed, so it is freed on every path,
// and answers it exactly once: an error message, an empty string, or the result as JSON text.
void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptResultCallback> callback(static_cast<ScriptResultCallback*>(data));
  GError* raw = nullptr;
  GObjectPtr<JSCValue> value(
      webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &raw));
  GErrorPtr error(raw);
  if (!value) {
    (*callback)(std::unexpected(PlatformError{error ? error->message : "script failed"}));
    return;
  }
  // An undefined result is answered as an empty string rather than converted to JSON.
  if (jsc_value_is_undefined(value.get())) {
    (*callback)(std::string());
    return;
  }
  // Indent 0 gives compact JSON; a null conversion is also answered as an empty string.
  GCharPtr json(jsc_value_to_json(value.get(), 0));
  (*callback)(std::string(json ? json.get() : ""));
}

}  // namespace

void GtkWebviewWindow::attach(WebWindow* native) { native_ = native; }
void GtkWebviewWindow::detach() { native_ = nullptr; }

// Listeners are copied under the lock and called outside it, so a listener can register another
// through on_window_event without blocking on listeners_mutex_.
void GtkWebviewWindow::emit(const WindowEvent& event) {
  std::vector<WindowEventHandler> listeners;
  {
    std::lock_guard lock(listeners_mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(event);
}

void GtkWebviewWindow::on_window_event(WindowEventHandler handler) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.push_back(std::move(handler));
}

template <typename T, typename Op>
ResultOf<T> GtkWebviewWindow::with_native(Op op) {
  // The shared pointer keeps this object alive while the task waits on the main thread, which
  // requires the window to be owned by a shared_ptr. Capturing op by reference holds because
  // call_on_main either runs the task before returning or waits for it.
  auto self = shared_from_this();
  return call_on_main([self, &op]() -> ResultOf<T> {
    // native_ is null before attach and after detach, so every operation answers the closed-window
    // error then.
    if (self->native_ == nullptr) return std::unexpected(gone());
    if constexpr (std::is_void_v<T>) {
      op(*self->native_);
      return {};
    } else {
      return op(*self->native_);
    }
  });
}

Result GtkWebviewWindow::navigate(const Url& url) {
  return with_native<void>(
      [&](WebWindow& w) { webkit_web_view_load_uri(w.web_view(), url.href().c_str()); });
}

Result GtkWebviewWindow::evaluate_script(std::string_view script) {
  return with_native<void>([&](WebWindow& w) {
    // No callback is given, so the result is discarded. The explicit length means the view need
    // not end in a NUL.
    webkit_web_view_evaluate_javascript(w.web_view(), script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  });
}

// When the window is gone the lambda never runs, so the callback is dropped without being called.
Result GtkWebviewWindow::evaluate_script(std::string_view script, ScriptResultCallback callback) {
  return with_native<void>([&](WebWindow& w) {
    webkit_web_view_evaluate_javascript(
        w.web_view(), script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        on_script_done, new ScriptResultCallback(std::move(callback)));
  });
}

Result GtkWebviewWindow::set_webview_background_color(Rgba color) {
  return with_native<void>([&](WebWindow& w) {
    const GdkRGBA rgba = to_gdk_rgba(color);
    webkit_web_view_set_background_color(w.web_view(), &rgba);
  });
}

Result GtkWebviewWindow::set_background_color(Rgba color) {
  return with_native<void>([&](WebWindow& w) { w.set_background(pack_rgba(color)); });
}

// The window whose menu is up counts as focused: the menu's grab takes the toplevel focus away
// from every window, but its items act on the window they were opened from.
ResultOf<bool> GtkWebviewWindow::is_focused() {
  return with_native<bool>([](WebWindow& w) {
    return w.menu_is_up() || gtk_window_has_toplevel_focus(w.window()) != FALSE;
  });
}

ResultOf<bool> GtkWebviewWindow::is_maximized() {
  return with_native<bool>(
      [](WebWindow& w) { return gtk_window_is_maximized(w.window()) != FALSE; });
}

ResultOf<bool> GtkWebviewWindow::is_minimized() {
  return with_native<bool>(
      [](WebWindow& w) { return (state_of(w.window()) & GDK_WINDOW_STATE_ICONIFIED) != 0; });
}

ResultOf<bool> GtkWebviewWindow::is_visible() {
  return with_native<bool>(
      [](WebWindow& w) { return gtk_widget_get_visible(GTK_WIDGET(w.window())) != FALSE; });
}

ResultOf<bool> GtkWebviewWindow::is_decorated() {
  return with_native<bool>(
      [](WebWindow& w) { return gtk_window_get_decorated(w.window()) != FALSE; });
}

ResultOf<bool> GtkWebviewWindow::is_resizable() {
  return with_native<bool>(
      [](WebWindow& w) { return gtk_window_get_resizable(w.window()) != FALSE; });
}

ResultOf<bool> GtkWebviewWindow::is_maximizable() {
  return with_native<bool>([](WebWindow& w) { return w.is_maximizable(); });
}

ResultOf<bool> GtkWebviewWindow::is_fullscreen() {
  return with_native<bool>(
      [](WebWindow& w) { return (state_of(w.window()) & GDK_WINDOW_STATE_FULLSCREEN) != 0; });
}

ResultOf<PhysicalSize> GtkWebviewWindow::inner_size() {
  return with_native<PhysicalSize>([](WebWindow& w) {
    int width = 0;
    int height = 0;
    // gtk_window_get_size gives logical pixels, so 800 by 600 at scale 2 is reported as 1600 by
    // 1200.
    gtk_window_get_size(w.window(), &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
    return PhysicalSize{static_cast<std::uint32_t>(width * scale),
                        static_cast<std::uint32_t>(height * scale)};
  });
}

ResultOf<PhysicalPosition> GtkWebviewWindow::outer_position() {
  return with_native<PhysicalPosition>([](WebWindow& w) {
    int x = 0;
    int y = 0;
    gtk_window_get_position(w.window(), &x, &y);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
    // A logical position of 10,20 at scale 2 is reported as 20,40.
    return PhysicalPosition{x * scale, y * scale};
  });
}

Result GtkWebviewWindow::set_inner_size(PhysicalSize size) {
  return with_native<void>([&](WebWindow& w) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
    // Integer division truncates and the result is clamped to at least 1: 1601 at scale 2 becomes
    // 800, and a width of 0 becomes 1.
    gtk_window_resize(w.window(), std::max(1, static_cast<int>(size.width) / scale),
                      std::max(1, static_cast<int>(size.height) / scale));
  });
}

Result GtkWebviewWindow::set_outer_position(PhysicalPosition position) {
  return with_native<void>([&](WebWindow& w) {
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w.window()));
    // Division truncates toward zero, so at scale 2 an odd coordinate loses a physical pixel and
    // -3 becomes -1.
    gtk_window_move(w.window(), position.x / scale, position.y / scale);
  });
}

Result GtkWebviewWindow::maximize() {
  return with_native<void>([](WebWindow& w) { gtk_window_maximize(w.window()); });
}

Result GtkWebviewWindow::unmaximize() {
  return with_native<void>([](WebWindow& w) { gtk_window_unmaximize(w.window()); });
}

Result GtkWebviewWindow::unminimize() {
  return with_native<void>([](WebWindow& w) { gtk_window_deiconify(w.window()); });
}

Result GtkWebviewWindow::set_fullscreen(Switch state) {
  return with_native<void>([&](WebWindow& w) {
    // Any value other than Switch::On leaves fullscreen.
    if (state == Switch::On) {
      gtk_window_fullscreen(w.window());
    } else {
      gtk_window_unfullscreen(w.window());
    }
  });
}

Result GtkWebviewWindow::set_decorations(Switch state) {
  return with_native<void>(
      [&](WebWindow& w) { gtk_window_set_decorated(w.window(), state == Switch::On); });
}

Result GtkWebviewWindow::show() {
  return with_native<void>([](WebWindow& w) { gtk_widget_show(GTK_WIDGET(w.window())); });
}

Result GtkWebviewWindow::set_focus() {
  return with_native<void>([](WebWindow& w) { gtk_window_present(w.window()); });
}

Result GtkWebviewWindow::close() {
  return with_native<void>([](WebWindow& w) { w.close(); });
}

}  // namespace velmora::gtk
