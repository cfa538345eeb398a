// A recording fake of the platform: windows, menu, services and the run time live in memory,
// every call is recorded, and the tests drive the event loop and the task queue themselves.
// The navigate operation passes the window's navigation hook as the real web view does; a
// window's geometry is live state that its readings answer and its setters change.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/application.h"
#include "recording_opener.h"

namespace velmora::fake {

// A shared, ordered record of what happened, for checking the order of start-up.
class EventLog {
 public:
  void add(std::string entry);
  [[nodiscard]] std::vector<std::string> entries() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

class FakeApp;

// The live state of a window; what the readings answer and the setters change.
struct LiveGeometry {
  PhysicalSize size{1280, 820};
  PhysicalPosition position{100, 50};
  bool maximized = false;
  bool minimized = false;
  bool visible = true;
  bool decorated = true;
  bool resizable = true;
  bool fullscreen = false;
};

class FakeWindow final : public WebviewWindow {
 public:
  FakeWindow(FakeApp& app, WindowOptions options, LiveGeometry live = {});

  const std::string& label() const override { return options_.label; }
  Result navigate(const Url& url) override;
  Result evaluate_script(std::string_view script) override;
  Result evaluate_script(std::string_view script, ScriptResultCallback callback) override;
  Result set_webview_background_color(Rgba color) override;
  Result set_background_color(Rgba color) override;
  ResultOf<bool> is_focused() override;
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
  Result unmaximize() override { return act("unmaximize"); }
  Result unminimize() override { return act("unminimize"); }
  Result set_fullscreen(Switch state) override;
  Result set_decorations(Switch state) override;
  Result show() override { return act("show"); }
  Result set_focus() override { return act("set_focus"); }
  Result close() override;
  void on_window_event(WindowEventHandler handler) override;

  // Test controls.
  [[nodiscard]] const WindowOptions& options() const { return options_; }
  LiveGeometry& live() { return live_; }
  void set_focused(std::optional<bool> focused);  // nullopt: the question fails
  void fail_background_color() { fail_background_ = true; }
  // The operation of that name (a reading, a setter, an action above, or "navigate") answers
  // with an error from now on; setters and actions are still recorded, marked " failed".
  void fail(std::string operation);
  // Called inside set_inner_size, as a platform that reports events at once would.
  void on_resize_call(std::function<void()> hook) { resize_hook_ = std::move(hook); }
  // Sends an event to the window's listeners, as the platform does.
  void fire(const WindowEvent& event);
  [[nodiscard]] std::size_t listener_count() const;
  // Answers the oldest script that waits for a result.
  void answer_script(ScriptResult result);

  // Records.
  struct Request {
    std::string href;
    Decision decision;
  };
  [[nodiscard]] std::vector<Request> requests() const;  // navigate calls and their hook answers
  [[nodiscard]] std::vector<std::string> scripts() const;
  // The setters and actions called, in order ("set_outer_position 10,20", "maximize",
  // "set_focus failed", ...).
  [[nodiscard]] std::vector<std::string> actions() const;
  // The threads on which readings, setters and actions ran.
  [[nodiscard]] std::set<std::thread::id> threads() const;
  [[nodiscard]] std::vector<std::string> scripts_with_result() const;
  [[nodiscard]] std::optional<Rgba> background_color() const;
  [[nodiscard]] std::optional<Rgba> webview_background_color() const;

 private:
  template <typename T>
  ResultOf<T> read(const std::string& name, const T& value) {
    std::lock_guard lock(mutex_);
    threads_.insert(std::this_thread::get_id());
    if (failing_.contains(name)) return std::unexpected(PlatformError{name + " failed"});
    return value;
  }
  // Records the action (its name, then its arguments) and whether it failed.
  Result act(std::string entry);

  FakeApp& app_;
  WindowOptions options_;
  LiveGeometry live_;
  mutable std::mutex mutex_;
  std::optional<bool> focused_ = false;
  bool fail_background_ = false;
  std::set<std::string> failing_;
  std::vector<std::string> actions_;
  std::set<std::thread::id> threads_;
  std::vector<WindowEventHandler> listeners_;
  std::function<void()> resize_hook_;
  std::vector<Request> requests_;
  std::vector<std::string> scripts_;
  std::vector<std::string> scripts_with_result_;
  std::deque<ScriptResultCallback> pending_results_;
  std::optional<Rgba> background_;
  std::optional<Rgba> webview_background_;
};

// A recording dialog service: show records the dialog and keeps its handler, which the test
// calls with answer() as the user would; nothing waits for an answer.
class FakeDialogService final : public DialogService {
 public:
  MessageDialog new_message(std::string text) const override;
  std::expected<void, PlatformError> show(MessageDialog dialog,
                                          DialogAnswerHandler handler) override;

  // Test controls.
  void fail_show() { fail_show_ = true; }  // as when the event loop has ended
  // Called inside show, before it returns (for example to look at shared state at that moment).
  void on_show(std::function<void(const MessageDialog&)> hook) { on_show_ = std::move(hook); }
  // Answers the dialog shown index-th, once, on the calling thread.
  void answer(std::size_t index, DialogAnswer answer);
  // Forgets every handler not yet called.
  void drop_handlers();

  // Records.
  [[nodiscard]] std::vector<MessageDialog> shown() const;

 private:
  mutable std::mutex mutex_;
  bool fail_show_ = false;
  std::function<void(const MessageDialog&)> on_show_;
  std::vector<MessageDialog> shown_;
  std::vector<DialogAnswerHandler> handlers_;
};

// How run_on_main_thread treats work: at once on the calling thread, or queued until the test
// runs it with run_main_tasks (standing in for the event loop).
enum class MainThreadWork { RunAtOnce, Queued };

struct FakeAppOptions {
  std::vector<std::string> arguments{"/usr/bin/velmora"};
  std::set<std::string> failing_labels;  // build_window fails for these labels
  bool fail_set_menu = false;
  MainThreadWork main_thread_work = MainThreadWork::RunAtOnce;
};

class FakeApp final : public Application {
 public:
  explicit FakeApp(FakeAppOptions options = {});

  const AppContext& context() const override { return *context_; }
  std::string application_name() const override { return "velmora"; }
  const std::vector<std::string>& arguments() const override { return options_.arguments; }
  std::expected<std::shared_ptr<WebviewWindow>, PlatformError> build_window(
      WindowOptions options) override;
  std::shared_ptr<WebviewWindow> window(std::string_view label) override;
  std::vector<std::shared_ptr<WebviewWindow>> windows() override;
  std::expected<std::vector<Monitor>, PlatformError> monitors() override;
  std::expected<void, PlatformError> set_menu(Menu menu) override;
  void set_menu_handler(MenuHandler handler) override;
  Opener* opener() override { return &opener_; }
  DialogService* dialogs() override { return &dialogs_; }
  std::vector<std::shared_ptr<Service>> services() const override { return services_; }
  std::optional<std::filesystem::path> downloads_folder() const override {
    return downloads_folder_;
  }
  std::expected<void, PlatformError> run_on_main_thread(std::function<void()> work) override;
  void spawn_task(std::function<void()> task) override;
  void keep_resource(std::shared_ptr<void> resource) override;
  void quit() override {}
  void restart() override { ++restarts_; }

  // Test controls.
  void set_context(std::shared_ptr<const AppContext> context) { context_ = std::move(context); }
  void add_service(std::shared_ptr<Service> service) { services_.push_back(std::move(service)); }
  [[nodiscard]] std::shared_ptr<FakeWindow> fake_window(std::string_view label);
  // Puts a window with that geometry in the window table, as if the platform had built it
  // (no navigation, no hooks, not counted in built_labels).
  std::shared_ptr<FakeWindow> open_window(std::string label, LiveGeometry live = {});
  void set_monitors(std::expected<std::vector<Monitor>, PlatformError> monitors);
  // Runs the main-thread work queued so far and what it queues; the number of pieces run.
  std::size_t run_main_tasks();
  // Sends a menu event as the platform does when an item is chosen.
  void choose_menu_item(std::string id);
  // Runs queued tasks, also those that running tasks queue, until none is left; gives the
  // number run.
  std::size_t run_tasks();
  [[nodiscard]] std::size_t queued_tasks() const;
  // Drops the queued tasks and the unanswered dialogs' handlers unrun. They may hold the
  // application itself (a task's ShellApp), which would then never be freed.
  void drop_pending_work();
  // Waits (up to a few seconds) until count windows have been built; false on time-out.
  bool wait_for_built_windows(std::size_t count);
  void forget_window(const std::string& label);
  // The Downloads folder the application reports; none at first (no home folder known).
  void set_downloads_folder(std::optional<std::filesystem::path> folder) {
    downloads_folder_ = std::move(folder);
  }
  // Empties the resource table as the shut-down does.
  void release_resources();
  [[nodiscard]] std::size_t kept_resources() const;

  // Records.
  [[nodiscard]] std::vector<std::string> built_labels() const;  // every attempt, in order
  [[nodiscard]] std::optional<Menu> installed_menu() const;
  [[nodiscard]] bool has_menu_handler() const;
  [[nodiscard]] RecordingOpener& fake_opener() { return opener_; }
  [[nodiscard]] FakeDialogService& fake_dialogs() { return dialogs_; }
  [[nodiscard]] int restart_requests() const { return restarts_.load(); }

 private:
  // Runs the queue's tasks, also those that running tasks add, until none is left.
  std::size_t run_queue(std::deque<std::function<void()>>& queue);

  FakeAppOptions options_;
  std::shared_ptr<const AppContext> context_;
  std::vector<std::shared_ptr<Service>> services_;
  RecordingOpener opener_;
  FakeDialogService dialogs_;
  std::atomic<int> restarts_{0};
  mutable std::mutex mutex_;
  std::condition_variable built_;
  std::vector<std::shared_ptr<FakeWindow>> windows_;  // open windows, in build order
  std::vector<std::string> built_labels_;
  std::optional<Menu> menu_;
  MenuHandler menu_handler_;
  std::deque<std::function<void()>> tasks_;
  std::deque<std::function<void()>> main_tasks_;
  std::expected<std::vector<Monitor>, PlatformError> monitors_ =
      std::vector<Monitor>{Monitor{{0, 0}, {1920, 1080}}};
  std::vector<std::shared_ptr<void>> resources_;
  std::optional<std::filesystem::path> downloads_folder_;
};

// A service that records its start in the log.
class RecordingService final : public Service {
 public:
  RecordingService(std::string name, std::shared_ptr<EventLog> log)
      : name_(std::move(name)), log_(std::move(log)) {}
  std::expected<void, PlatformError> start(Application& app) override;

 private:
  std::string name_;
  std::shared_ptr<EventLog> log_;
};

struct FakeBuildPlan {
  std::optional<PlatformError> build_error;
  int run_status = 0;
  FakeAppOptions app;
};

// The builder records registrations and builds a FakeApp; run() runs the set-up step once, as
// the event loop does when it starts, and returns the planned status.
class FakeBuilder final : public AppBuilder {
 public:
  FakeBuilder(std::shared_ptr<EventLog> log, FakeBuildPlan plan,
              std::function<void(std::shared_ptr<FakeApp>)> on_built);
  void add_service(std::shared_ptr<Service> service) override;
  void add_opener_service() override;
  void add_dialog_service() override;
  void set_setup(SetupStep step) override;
  std::expected<ShellApp, PlatformError> build(std::shared_ptr<const AppContext> context) override;
  int run(const ShellApp& app, RunCallback callback) override;

  [[nodiscard]] std::shared_ptr<FakeApp> app() const { return app_; }

 private:
  std::shared_ptr<EventLog> log_;
  FakeBuildPlan plan_;
  std::vector<std::shared_ptr<Service>> services_;
  std::function<void(std::shared_ptr<FakeApp>)> on_built_;
  SetupStep setup_;
  std::shared_ptr<FakeApp> app_;
};

class FakePlatform final : public Platform {
 public:
  FakePlatform(std::shared_ptr<EventLog> log, FakeBuildPlan plan)
      : log_(std::move(log)), plan_(std::move(plan)) {}
  std::unique_ptr<AppBuilder> new_builder() override;
  // The application the builder made, if any.
  [[nodiscard]] std::shared_ptr<FakeApp> app() const { return app_; }

 private:
  std::shared_ptr<EventLog> log_;
  FakeBuildPlan plan_;
  std::shared_ptr<FakeApp> app_;
};

// Waits (up to a few seconds) until nothing but the test holds app: every thread started to
// build an extra window holds the application until it has recorded its attempt and ended.
[[nodiscard]] bool extra_window_threads_ended(const std::shared_ptr<FakeApp>& app);

// Options of a window with no hooks, on a local page.
[[nodiscard]] WindowOptions plain_window(std::string label);

// Parses a URL the tests know to be valid.
[[nodiscard]] Url url(std::string_view text);

}  // namespace velmora::fake
