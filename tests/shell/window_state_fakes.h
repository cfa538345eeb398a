// Fakes for the window-state service: a window with live geometry that records the operations
// made on it, and an application with monitors and a main-thread queue of its own.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "context/app_context.h"
#include "platform/application.h"

namespace velmora::fake {

// The live state of a window; what the readings answer and the setters change.
struct LiveGeometry {
  // A window opened without its own LiveGeometry reads 1280x820 at (100,50), shown, decorated and
  // resizable, and neither maximized, minimized nor full screen.
  PhysicalSize size{1280, 820};
  PhysicalPosition position{100, 50};
  bool maximized = false;
  bool minimized = false;
  bool visible = true;
  bool decorated = true;
  bool resizable = true;
  bool fullscreen = false;
};

// Most readings go through read(), which notes the calling thread and answers an error once the
// reading's name has been passed to fail().
class GeometryWindow final : public WebviewWindow {
 public:
  GeometryWindow(std::string label, LiveGeometry live) : label_(std::move(label)), live_(live) {}

  const std::string& label() const override { return label_; }
  // The webview operations succeed without touching live_, actions_ or threads_.
  Result navigate(const Url&) override { return {}; }
  Result evaluate_script(std::string_view) override { return {}; }
  Result evaluate_script(std::string_view, ScriptResultCallback) override { return {}; }
  Result set_webview_background_color(Rgba) override { return {}; }
  Result set_background_color(Rgba) override { return {}; }
  // is_focused and is_maximizable answer constants without going through read(), so they note no
  // thread and fail() cannot make them answer an error.
  ResultOf<bool> is_focused() override { return false; }
  // Each reading passes its own method name, and that is the name fail() must be given to make the
  // reading answer an error.
  ResultOf<bool> is_maximized() override { return read("is_maximized", live_.maximized); }
  ResultOf<bool> is_minimized() override { return read("is_minimized", live_.minimized); }
  ResultOf<bool> is_visible() override { return read("is_visible", live_.visible); }
  ResultOf<bool> is_decorated() override { return read("is_decorated", live_.decorated); }
  ResultOf<bool> is_resizable() override { return read("is_resizable", live_.resizable); }
  ResultOf<bool> is_maximizable() override { return true; }
  ResultOf<bool> is_fullscreen() override { return read("is_fullscreen", live_.fullscreen); }
  ResultOf<PhysicalSize> inner_size() override { return read("inner_size", live_.size); }
  ResultOf<PhysicalPosition> outer_position() override {
    return read("outer_position", live_.position);
  }
  Result set_inner_size(PhysicalSize size) override;
  Result set_outer_position(PhysicalPosition position) override;
  Result maximize() override;
  // unmaximize, unminimize, show, set_focus and close hand act() their bare names as the entry.
  Result unmaximize() override { return act("unmaximize"); }
  Result unminimize() override { return act("unminimize"); }
  Result set_fullscreen(Switch state) override;
  Result set_decorations(Switch state) override;
  Result show() override { return act("show"); }
  Result set_focus() override { return act("set_focus"); }
  Result close() override { return act("close"); }
  void on_window_event(WindowEventHandler handler) override;

  // Test controls. A failing operation (by its name above) answers with an error.
  LiveGeometry& live() { return live_; }
  // failing_ is a set, so naming an operation twice is the same as naming it once, and nothing
  // here takes a name back out.
  void fail(std::string operation) { failing_.insert(std::move(operation)); }
  // Called inside set_inner_size, as a platform that reports events at once would.
  void on_resize_call(std::function<void()> hook) { resize_hook_ = std::move(hook); }
  void fire(const WindowEvent& event);
  [[nodiscard]] std::size_t listener_count() const { return listeners_.size(); }

  // The setters and actions made, in order ("set_outer_position 10,20", "maximize", ...).
  [[nodiscard]] const std::vector<std::string>& actions() const { return actions_; }
  // The threads on which operations ran.
  [[nodiscard]] const std::set<std::thread::id>& threads() const { return threads_; }

 private:
  // The value is copied from live_ at the moment the reading is called.
  template <typename T>
  ResultOf<T> read(const std::string& name, T value) {
    // The thread is noted before the failure check, so a failing reading still counts among
    // threads().
    threads_.insert(std::this_thread::get_id());
    // The error message is the name with " failed" added, for instance "inner_size failed".
    if (failing_.contains(name)) return std::unexpected(PlatformError{name + " failed"});
    return value;
  }
  Result act(std::string entry);

  std::string label_;
  LiveGeometry live_;
  std::set<std::string> failing_;
  std::vector<std::string> actions_;
  // Because this is a set, many operations on one thread leave one id, which lets a test expect
  // exactly that one thread.
  std::set<std::thread::id> threads_;
  std::vector<WindowEventHandler> listeners_;
  // Empty until on_resize_call sets it.
  std::function<void()> resize_hook_;
};

// An Application whose windows come only from open() and are kept by label in windows_, and whose
// main-thread work waits in main_tasks_ until run_main_tasks is called.
class GeometryApp final : public Application {
 public:
  GeometryApp();

  const AppContext& context() const override { return context_; }
  std::string application_name() const override { return "velmora"; }
  const std::vector<std::string>& arguments() const override { return arguments_; }
  std::expected<std::shared_ptr<WebviewWindow>, PlatformError> build_window(
      WindowOptions) override {
    // Building always fails, so a window exists only after open().
    return std::unexpected(PlatformError{"not in this fake"});
  }
  std::shared_ptr<WebviewWindow> window(std::string_view label) override;
  std::vector<std::shared_ptr<WebviewWindow>> windows() override;
  // Returns a copy of monitors_, which is either the monitor list or the error last passed to
  // set_monitors.
  std::expected<std::vector<Monitor>, PlatformError> monitors() override { return monitors_; }
  std::expected<void, PlatformError> set_menu(Menu) override { return {}; }
  void set_menu_handler(MenuHandler) override {}
  Opener* opener() override { return nullptr; }
  DialogService* dialogs() override { return nullptr; }
  std::vector<std::shared_ptr<Service>> services() const override { return {}; }
  std::optional<std::filesystem::path> downloads_folder() const override { return std::nullopt; }
  std::expected<void, PlatformError> run_on_main_thread(std::function<void()> work) override;
  // The task runs at once on the caller's thread, so no spawned work outlives the call.
  void spawn_task(std::function<void()> task) override { task(); }
  void keep_resource(std::shared_ptr<void>) override {}
  void quit() override {}
  void restart() override {}

  // Test controls.
  void set_monitors(std::expected<std::vector<Monitor>, PlatformError> monitors) {
    monitors_ = std::move(monitors);
  }
  // Opens a window in the app's table (the service is told separately).
  std::shared_ptr<GeometryWindow> open(std::string label, LiveGeometry live = {});
  void forget(std::string_view label);
  // Runs the queued main-thread work; the number of tasks run.
  std::size_t run_main_tasks();

 private:
  AppContext context_;
  std::vector<std::string> arguments_{"/usr/bin/velmora"};
  // One monitor at the origin, 1920x1080, until set_monitors replaces it.
  std::expected<std::vector<Monitor>, PlatformError> monitors_ =
      std::vector<Monitor>{Monitor{{0, 0}, {1920, 1080}}};
  std::mutex mutex_;
  // std::less<> compares a std::string_view against the std::string keys directly, so a lookup by
  // view needs no temporary string.
  std::map<std::string, std::shared_ptr<GeometryWindow>, std::less<>> windows_;
  std::deque<std::function<void()>> main_tasks_;
};

}  // namespace velmora::fake
