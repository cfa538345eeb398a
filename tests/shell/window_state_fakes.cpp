#include "window_state_fakes.h"

#include <string>

namespace velmora::fake {

Result GeometryWindow::act(std::string entry) {
  threads_.insert(std::this_thread::get_id());
  const std::string name = entry.substr(0, entry.find(' '));
  if (failing_.contains(name)) return std::unexpected(PlatformError{name + " failed"});
  actions_.push_back(std::move(entry));
  return {};
}

Result GeometryWindow::set_inner_size(PhysicalSize size) {
  auto done =
      act("set_inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
  if (done) live_.size = size;
  if (resize_hook_) resize_hook_();
  return done;
}

Result GeometryWindow::set_outer_position(PhysicalPosition position) {
  auto done =
      act("set_outer_position " + std::to_string(position.x) + "," + std::to_string(position.y));
  if (done) live_.position = position;
  return done;
}

Result GeometryWindow::maximize() {
  auto done = act("maximize");
  if (done) live_.maximized = true;
  return done;
}

Result GeometryWindow::set_fullscreen(Switch state) {
  auto done = act(state == Switch::On ? "set_fullscreen on" : "set_fullscreen off");
  if (done) live_.fullscreen = state == Switch::On;
  return done;
}

Result GeometryWindow::set_decorations(Switch state) {
  auto done = act(state == Switch::On ? "set_decorations on" : "set_decorations off");
  if (done) live_.decorated = state == Switch::On;
  return done;
}

void GeometryWindow::on_window_event(WindowEventHandler handler) {
  listeners_.push_back(std::move(handler));
}

void GeometryWindow::fire(const WindowEvent& event) {
  for (const auto& listener : listeners_) listener(event);
}

GeometryApp::GeometryApp() { context_.config.identifier = "org.velmora.test"; }

std::shared_ptr<WebviewWindow> GeometryApp::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(label);
  return it != windows_.end() ? it->second : nullptr;
}

std::vector<std::shared_ptr<WebviewWindow>> GeometryApp::windows() {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<WebviewWindow>> all;
  for (const auto& [label, window] : windows_) all.push_back(window);
  return all;
}

std::expected<void, PlatformError> GeometryApp::run_on_main_thread(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  main_tasks_.push_back(std::move(work));
  return {};
}

std::shared_ptr<GeometryWindow> GeometryApp::open(std::string label, LiveGeometry live) {
  auto window = std::make_shared<GeometryWindow>(label, live);
  std::lock_guard lock(mutex_);
  windows_[std::move(label)] = window;
  return window;
}

void GeometryApp::forget(std::string_view label) {
  std::lock_guard lock(mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) windows_.erase(it);
}

std::size_t GeometryApp::run_main_tasks() {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (main_tasks_.empty()) return count;
      task = std::move(main_tasks_.front());
      main_tasks_.pop_front();
    }
    task();
    ++count;
  }
}

}  // namespace velmora::fake
