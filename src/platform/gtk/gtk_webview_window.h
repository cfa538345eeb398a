// The WebviewWindow of the GTK platform: every operation runs on the main thread, where the
// native window lives; after the window is gone each one answers with an error.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gtk/web_window.h"
#include "platform/window.h"

namespace velmora::gtk {

class GtkWebviewWindow final : public WebviewWindow,
                               public std::enable_shared_from_this<GtkWebviewWindow> {
 public:
  explicit GtkWebviewWindow(std::string label) : label_(std::move(label)) {}

  // Main thread: binds the native window once it is built, and lets it go when it is destroyed.
  void attach(WebWindow* native);
  void detach();
  [[nodiscard]] WebWindow* native() const { return native_; }  // main thread only
  // Main thread: tells the listeners (the window-state service).
  void emit(const WindowEvent& event);
  void set_download_hook(DownloadHook hook) { download_hook_ = std::move(hook); }
  [[nodiscard]] const DownloadHook& download_hook() const { return download_hook_; }

  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] Result navigate(const Url& url) override;
  [[nodiscard]] Result evaluate_script(std::string_view script) override;
  [[nodiscard]] Result evaluate_script(std::string_view script,
                                       ScriptResultCallback callback) override;
  [[nodiscard]] Result set_webview_background_color(Rgba color) override;
  [[nodiscard]] Result set_background_color(Rgba color) override;
  [[nodiscard]] ResultOf<bool> is_focused() override;
  [[nodiscard]] ResultOf<bool> is_maximized() override;
  [[nodiscard]] ResultOf<bool> is_minimized() override;
  [[nodiscard]] ResultOf<bool> is_visible() override;
  [[nodiscard]] ResultOf<bool> is_decorated() override;
  [[nodiscard]] ResultOf<bool> is_resizable() override;
  [[nodiscard]] ResultOf<bool> is_maximizable() override;
  [[nodiscard]] ResultOf<bool> is_fullscreen() override;
  [[nodiscard]] ResultOf<PhysicalSize> inner_size() override;
  [[nodiscard]] ResultOf<PhysicalPosition> outer_position() override;
  [[nodiscard]] Result set_inner_size(PhysicalSize size) override;
  [[nodiscard]] Result set_outer_position(PhysicalPosition position) override;
  [[nodiscard]] Result maximize() override;
  [[nodiscard]] Result unmaximize() override;
  [[nodiscard]] Result unminimize() override;
  [[nodiscard]] Result set_fullscreen(Switch state) override;
  [[nodiscard]] Result set_decorations(Switch state) override;
  [[nodiscard]] Result show() override;
  [[nodiscard]] Result set_focus() override;
  [[nodiscard]] Result close() override;
  void on_window_event(WindowEventHandler handler) override;

 private:
  // Runs op with the native window on the main thread, or gives the error of a closed window.
  template <typename T, typename Op>
  ResultOf<T> with_native(Op op);

  std::string label_;
  WebWindow* native_ = nullptr;
  DownloadHook download_hook_;
  std::mutex listeners_mutex_;
  std::vector<WindowEventHandler> listeners_;
};

}  // namespace velmora::gtk
