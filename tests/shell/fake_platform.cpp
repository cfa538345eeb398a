/*
 * Implements the recording fakes that stand in for the platform. FakeApp keeps windows, menu, task
 * queues and resources behind one mutex, and FakeWindow records actions, scripts and navigations,
 * changing its live geometry only when an action succeeds. FakeDialogService keeps each handler
 * for the test to call later. FakePlatform hands out a FakeBuilder, whose build makes the FakeApp
 * and starts services in order; run then runs the set-up step. Handlers, hooks, listeners and
 * tasks are taken out under a lock and called after it is released, so a callback may call back
 * into the same object without deadlocking.
 */
#include "fake_platform.h"

#include "context/app_context.h"

#include <chrono>
#include <cstdlib>
#include <utility>

namespace velmora::fake {

void EventLog::add(std::string entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

// Returns a copy, so the caller reads a snapshot while other threads keep adding.
std::vector<std::string> EventLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

// --- FakeWindow ---

FakeWindow::FakeWindow(FakeApp& app, WindowOptions options, LiveGeometry live)
    : app_(app), options_(std::move(options)), live_(live) {}

// The failure key is the text up to the first space: "set_outer_position 10,20" is checked as
// "set_outer_position". With no space, find gives npos and the whole entry is the name, as with
// "maximize". The calling thread is recorded even when the action fails.
Result FakeWindow::act(std::string entry) {
  std::lock_guard lock(mutex_);
  threads_.insert(std::this_thread::get_id());
  const std::string name = entry.substr(0, entry.find(' '));
  if (failing_.contains(name)) {
    actions_.push_back(std::move(entry) + " failed");
    return std::unexpected(PlatformError{name + " failed"});
  }
  actions_.push_back(std::move(entry));
  return {};
}

Result FakeWindow::set_inner_size(PhysicalSize size) {
  auto done =
      act("set_inner_size " + std::to_string(size.width) + "x" + std::to_string(size.height));
  // The size changes only if the action succeeded.
  if (done) live_.size = size;
  // The hook runs whether or not the call failed, after act has released the lock, so it may call
  // the window's readings.
  if (resize_hook_) resize_hook_();
  return done;
}

Result FakeWindow::set_outer_position(PhysicalPosition position) {
  auto done =
      act("set_outer_position " + std::to_string(position.x) + "," + std::to_string(position.y));
  if (done) live_.position = position;
  return done;
}

Result FakeWindow::maximize() {
  auto done = act("maximize");
  if (done) live_.maximized = true;
  return done;
}

Result FakeWindow::set_fullscreen(Switch state) {
  auto done = act(state == Switch::On ? "set_fullscreen on" : "set_fullscreen off");
  // The flag follows the switch only on success; a failed call leaves the old value.
  if (done) live_.fullscreen = state == Switch::On;
  return done;
}

Result FakeWindow::set_decorations(Switch state) {
  auto done = act(state == Switch::On ? "set_decorations on" : "set_decorations off");
  if (done) live_.decorated = state == Switch::On;
  return done;
}

void FakeWindow::on_window_event(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  listeners_.push_back(std::move(handler));
}

// Listeners are copied under the lock and called outside it, so a listener may call the window or
// add a listener. One added during this call is not called until the next fire.
void FakeWindow::fire(const WindowEvent& event) {
  std::vector<WindowEventHandler> listeners;
  {
    std::lock_guard lock(mutex_);
    listeners = listeners_;
  }
  for (const auto& listener : listeners) listener(event);
}

std::size_t FakeWindow::listener_count() const {
  std::lock_guard lock(mutex_);
  return listeners_.size();
}

void FakeWindow::fail(std::string operation) {
  std::lock_guard lock(mutex_);
  failing_.insert(std::move(operation));
}

std::vector<std::string> FakeWindow::actions() const {
  std::lock_guard lock(mutex_);
  return actions_;
}

std::set<std::thread::id> FakeWindow::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

Result FakeWindow::navigate(const Url& url) {
  // As the web view does: the request passes the navigation hook, outside any lock.
  const Decision decision =
      options_.on_navigation ? options_.on_navigation(url, {}) : Decision::Proceed;
  // The request is recorded whatever the hook decided. A failing "navigate" is still recorded
  // before it returns an error.
  std::lock_guard lock(mutex_);
  requests_.push_back({url.href(), decision});
  if (failing_.contains("navigate")) return std::unexpected(PlatformError{"navigate failed"});
  return {};
}

Result FakeWindow::evaluate_script(std::string_view script) {
  std::lock_guard lock(mutex_);
  scripts_.emplace_back(script);
  return {};
}

// Callbacks queue in call order; answer_script completes the oldest first.
Result FakeWindow::evaluate_script(std::string_view script, ScriptResultCallback callback) {
  std::lock_guard lock(mutex_);
  scripts_with_result_.emplace_back(script);
  pending_results_.push_back(std::move(callback));
  return {};
}

Result FakeWindow::set_webview_background_color(Rgba color) {
  std::lock_guard lock(mutex_);
  webview_background_ = color;
  return {};
}

Result FakeWindow::set_background_color(Rgba color) {
  std::lock_guard lock(mutex_);
  if (fail_background_) return std::unexpected(PlatformError{"window is gone"});
  background_ = color;
  return {};
}

ResultOf<bool> FakeWindow::is_focused() {
  std::lock_guard lock(mutex_);
  // focused_ starts as false; set_focused(nullopt) makes this reading fail.
  if (!focused_) return std::unexpected(PlatformError{"focus unknown"});
  return *focused_;
}

Result FakeWindow::close() {
  // Takes only the application's lock. The window leaves the table, but the object lives on while
  // anyone still holds it.
  app_.forget_window(options_.label);
  return {};
}

void FakeWindow::set_focused(std::optional<bool> focused) {
  std::lock_guard lock(mutex_);
  focused_ = focused;
}

void FakeWindow::answer_script(ScriptResult result) {
  ScriptResultCallback callback;
  {
    std::lock_guard lock(mutex_);
    // With no script waiting, the result is dropped.
    if (pending_results_.empty()) return;
    callback = std::move(pending_results_.front());
    pending_results_.pop_front();
  }
  // Runs on the caller's thread, outside the lock, so the callback may evaluate another script.
  callback(std::move(result));
}

std::vector<FakeWindow::Request> FakeWindow::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> FakeWindow::scripts() const {
  std::lock_guard lock(mutex_);
  return scripts_;
}

std::vector<std::string> FakeWindow::scripts_with_result() const {
  std::lock_guard lock(mutex_);
  return scripts_with_result_;
}

std::optional<Rgba> FakeWindow::background_color() const {
  std::lock_guard lock(mutex_);
  return background_;
}

std::optional<Rgba> FakeWindow::webview_background_color() const {
  std::lock_guard lock(mutex_);
  return webview_background_;
}

// --- FakeDialogService ---

MessageDialog FakeDialogService::new_message(std::string text) const {
  MessageDialog dialog;
  dialog.title = "velmora";
  dialog.text = std::move(text);
  return dialog;
}

std::expected<void, PlatformError> FakeDialogService::show(MessageDialog dialog,
                                                           DialogAnswerHandler handler) {
  std::function<void(const MessageDialog&)> hook;
  {
    std::lock_guard lock(mutex_);
    // The failure is checked before the hook, so a failed show neither calls the hook nor records
    // anything.
    if (fail_show_) return std::unexpected(PlatformError{"the event loop has ended"});
    hook = on_show_;
  }
  // At this point the dialog is not yet in shown(), and the hook runs without the lock, so it may
  // call shown().
  if (hook) hook(dialog);
  std::lock_guard lock(mutex_);
  // The dialog and its handler go in at the same index, which is the index answer() takes.
  shown_.push_back(std::move(dialog));
  handlers_.push_back(std::move(handler));
  return {};
}

void FakeDialogService::answer(std::size_t index, DialogAnswer answer) {
  DialogAnswerHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (index >= handlers_.size()) return;
    // Leaving nullptr in the slot makes a second answer to the same index do nothing. An index
    // past the end is ignored.
    handler = std::exchange(handlers_[index], nullptr);
  }
  if (handler) handler(std::move(answer));
}

void FakeDialogService::drop_handlers() {
  std::vector<DialogAnswerHandler> dropped;
  {
    std::lock_guard lock(mutex_);
    // The handlers are destroyed when this function returns, after the lock is released, so state
    // they hold is freed outside the lock.
    dropped.swap(handlers_);
  }
}

std::vector<MessageDialog> FakeDialogService::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

// --- FakeApp ---

FakeApp::FakeApp(FakeAppOptions options) : options_(std::move(options)) {
  auto context = std::make_shared<AppContext>();
  context->product_info.name = "velmora";
  context->config.identifier = "org.velmora.test";
  context_ = std::move(context);
}

std::expected<std::shared_ptr<WebviewWindow>, PlatformError> FakeApp::build_window(
    WindowOptions options) {
  std::shared_ptr<FakeWindow> window;
  {
    std::lock_guard lock(mutex_);
    // Recorded before the duplicate check. Building "main" twice gives built_labels {"main",
    // "main"}, and the second attempt fails.
    built_labels_.push_back(options.label);  // every attempt, failed ones too
    for (const auto& open : windows_) {
      if (open->label() == options.label) {
        // Waiters are woken on every path, failures included, because wait_for_built_windows
        // counts attempts, not windows.
        built_.notify_all();
        return std::unexpected(
            PlatformError{"a window with label `" + options.label + "` already exists"});
      }
    }
    if (!options_.failing_labels.contains(options.label)) {
      // A label in failing_labels is recorded but gets no window; the error is returned after the
      // lock is released.
      window = std::make_shared<FakeWindow>(*this, std::move(options));
      windows_.push_back(window);
    }
  }
  built_.notify_all();
  if (!window) return std::unexpected(PlatformError{"the window could not be built"});
  return window;
}

std::shared_ptr<WebviewWindow> FakeApp::window(std::string_view label) {
  return fake_window(label);
}

std::shared_ptr<FakeWindow> FakeApp::fake_window(std::string_view label) {
  std::lock_guard lock(mutex_);
  for (const auto& open : windows_) {
    // Returns the first window with that label, or null when none is open.
    if (open->label() == label) return open;
  }
  return nullptr;
}

std::vector<std::shared_ptr<WebviewWindow>> FakeApp::windows() {
  std::lock_guard lock(mutex_);
  // A snapshot converted to base pointers; windows closed later stay in it.
  return {windows_.begin(), windows_.end()};
}

std::expected<std::vector<Monitor>, PlatformError> FakeApp::monitors() {
  std::lock_guard lock(mutex_);
  return monitors_;
}

void FakeApp::set_monitors(std::expected<std::vector<Monitor>, PlatformError> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

std::shared_ptr<FakeWindow> FakeApp::open_window(std::string label, LiveGeometry live) {
  WindowOptions options;
  options.label = std::move(label);
  // It skips the duplicate-label check and built_labels, so two windows may share a label here.
  auto window = std::make_shared<FakeWindow>(*this, std::move(options), live);
  std::lock_guard lock(mutex_);
  windows_.push_back(window);
  return window;
}

std::expected<void, PlatformError> FakeApp::set_menu(Menu menu) {
  std::lock_guard lock(mutex_);
  if (options_.fail_set_menu) return std::unexpected(PlatformError{"menu refused"});
  menu_ = std::move(menu);
  return {};
}

void FakeApp::set_menu_handler(MenuHandler handler) {
  std::lock_guard lock(mutex_);
  menu_handler_ = std::move(handler);
}

std::expected<void, PlatformError> FakeApp::run_on_main_thread(std::function<void()> work) {
  if (options_.main_thread_work == MainThreadWork::RunAtOnce) {
    // Runs on the calling thread without any lock; the work may call back into the app.
    work();
    return {};
  }
  std::lock_guard lock(mutex_);
  // Queued work waits for run_main_tasks.
  main_tasks_.push_back(std::move(work));
  return {};
}

std::size_t FakeApp::run_main_tasks() { return run_queue(main_tasks_); }

void FakeApp::spawn_task(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  tasks_.push_back(std::move(task));
}

void FakeApp::keep_resource(std::shared_ptr<void> resource) {
  std::lock_guard lock(mutex_);
  resources_.push_back(std::move(resource));
}

void FakeApp::release_resources() {
  // Declared before the lock, so it is destroyed after the lock is released. The resources'
  // destructors therefore run outside the lock.
  std::vector<std::shared_ptr<void>> gone;
  std::lock_guard lock(mutex_);
  gone.swap(resources_);
}

std::size_t FakeApp::kept_resources() const {
  std::lock_guard lock(mutex_);
  return resources_.size();
}

void FakeApp::choose_menu_item(std::string id) {
  MenuHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = menu_handler_;
  }
  if (handler)
    handler(std::static_pointer_cast<Application>(shared_from_this()), MenuEvent{std::move(id)});
}

std::size_t FakeApp::run_tasks() { return run_queue(tasks_); }

// Each task is taken out under the lock and run without it, until the queue is empty. For example,
// two tasks where the first queues a third give 3.
std::size_t FakeApp::run_queue(std::deque<std::function<void()>>& queue) {
  std::size_t count = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (queue.empty()) return count;
      task = std::move(queue.front());
      queue.pop_front();
    }
    task();  // outside the lock: a task may queue more
    ++count;
  }
}

void FakeApp::drop_pending_work() {
  // The swapped-out queues are destroyed at the end of the function, outside the lock, along with
  // anything their tasks captured.
  std::deque<std::function<void()>> tasks;
  std::deque<std::function<void()>> main_tasks;
  {
    std::lock_guard lock(mutex_);
    tasks.swap(tasks_);
    main_tasks.swap(main_tasks_);
  }
  // Dialog handlers are dropped too, because they may also hold the application.
  dialogs_.drop_handlers();
}

std::size_t FakeApp::queued_tasks() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

bool extra_window_threads_ended(const std::shared_ptr<FakeApp>& app) {
  // The test's own pointer counts as one, so the wait ends when use_count falls to 1. It polls
  // every millisecond and gives false after 10 seconds.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (app.use_count() > 1) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

bool FakeApp::wait_for_built_windows(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Counts attempts, failed ones included; false after 5 seconds.
  return built_.wait_for(lock, std::chrono::seconds(5),
                         [&] { return built_labels_.size() >= count; });
}

void FakeApp::forget_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Removes every window with that label.
  std::erase_if(windows_, [&](const auto& w) { return w->label() == label; });
}

std::vector<std::string> FakeApp::built_labels() const {
  std::lock_guard lock(mutex_);
  return built_labels_;
}

std::optional<Menu> FakeApp::installed_menu() const {
  std::lock_guard lock(mutex_);
  return menu_;
}

bool FakeApp::has_menu_handler() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(menu_handler_);
}

// --- services, builder, platform ---

std::expected<void, PlatformError> RecordingService::start(Application&) {
  log_->add("start " + name_);
  return {};
}

FakeBuilder::FakeBuilder(std::shared_ptr<EventLog> log, FakeBuildPlan plan,
                         std::function<void(std::shared_ptr<FakeApp>)> on_built)
    : log_(std::move(log)), plan_(std::move(plan)), on_built_(std::move(on_built)) {}

void FakeBuilder::add_service(std::shared_ptr<Service> service) {
  log_->add("register service");
  services_.push_back(std::move(service));
}

void FakeBuilder::add_opener_service() { log_->add("register opener"); }

void FakeBuilder::add_dialog_service() { log_->add("register dialog"); }

void FakeBuilder::set_setup(SetupStep step) {
  log_->add("set setup");
  setup_ = std::move(step);
}

std::expected<ShellApp, PlatformError> FakeBuilder::build(
    std::shared_ptr<const AppContext> context) {
  log_->add("build");
  // A planned error returns before any app exists, so on_built_ is not called.
  if (plan_.build_error) return std::unexpected(*plan_.build_error);
  app_ = std::make_shared<FakeApp>(plan_.app);
  if (context) app_->set_context(std::move(context));
  // Services are added and started in registration order. The first failing start returns its
  // error, and later services are neither added nor started.
  for (const auto& service : services_) {
    app_->add_service(service);
    if (auto started = service->start(*app_); !started) return std::unexpected(started.error());
  }
  if (on_built_) on_built_(app_);
  return app_;
}

int FakeBuilder::run(const ShellApp& app, RunCallback callback) {
  log_->add("run");
  // The set-up step runs, then the callback gets Exit once; the status is the planned one, not the
  // callback's.
  if (setup_) setup_(app);
  callback(app, RunEvent::Exit);
  return plan_.run_status;
}

std::unique_ptr<AppBuilder> FakePlatform::new_builder() {
  log_->add("new builder");
  return std::make_unique<FakeBuilder>(
      log_, plan_, [this](std::shared_ptr<FakeApp> app) { app_ = std::move(app); });
}

WindowOptions plain_window(std::string label) {
  WindowOptions options;
  options.label = std::move(label);
  // An address is set so the options describe a local page.
  options.address = LocalPage{"x"};
  return options;
}

Url url(std::string_view text) {
  auto parsed = Url::parse(text);
  // An unparsable text ends the test process at once.
  if (!parsed) std::abort();
  return std::move(*parsed);
}

}  // namespace velmora::fake
