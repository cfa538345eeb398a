// The application object (ShellApp), its builder and the platform that makes builders.
//
// Threading: an Application may be used from any thread. Operations on windows, the menu and
// the services are carried out on the main thread: called there they run at once, called from
// another thread they are posted to the event loop and the caller waits for the answer.
// Handlers (set-up step, menu handler, web-view hooks, script results) run on the main thread;
// tasks given to spawn_task run on worker threads of the asynchronous run time.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"
#include "platform/menu.h"
#include "platform/platform_error.h"
#include "platform/services.h"
#include "platform/window.h"

namespace velmora {

struct AppContext;
class Application;

// A handle of the running application; copies are cheap and may move between threads.
using ShellApp = std::shared_ptr<Application>;

using MenuHandler = std::function<void(const ShellApp& app, const MenuEvent& event)>;

class Application : public std::enable_shared_from_this<Application> {
 public:
  virtual ~Application() = default;

  // The context handed to the builder; never changed.
  [[nodiscard]] virtual const AppContext& context() const = 0;
  // The application's name as the system reports it (normally the product name).
  [[nodiscard]] virtual std::string application_name() const = 0;
  // The process's command-line arguments, the program path first.
  [[nodiscard]] virtual const std::vector<std::string>& arguments() const = 0;

  // Windows. build_window registers the window under its label and starts loading its address;
  // a label already in use gives the error "a window with label `{label}` already exists".
  [[nodiscard]] virtual std::expected<std::shared_ptr<WebviewWindow>, PlatformError> build_window(
      WindowOptions options) = 0;
  // The open window with this label, or null.
  [[nodiscard]] virtual std::shared_ptr<WebviewWindow> window(std::string_view label) = 0;
  // Every open window, in no defined order.
  [[nodiscard]] virtual std::vector<std::shared_ptr<WebviewWindow>> windows() = 0;
  [[nodiscard]] virtual std::expected<std::vector<Monitor>, PlatformError> monitors() = 0;

  // The menu bar. set_menu replaces the installed menu (the default one at first) for good.
  [[nodiscard]] virtual std::expected<void, PlatformError> set_menu(Menu menu) = 0;
  // The one application-wide handler of menu events; a later call replaces it.
  virtual void set_menu_handler(MenuHandler handler) = 0;

  // Services: null when not registered.
  [[nodiscard]] virtual Opener* opener() = 0;
  [[nodiscard]] virtual DialogService* dialogs() = 0;
  // The registered services of the shell's and the updater's own, in registration order.
  [[nodiscard]] virtual std::vector<std::shared_ptr<Service>> services() const = 0;

  // The user's Downloads folder: the XDG download folder, else "Downloads" in the home folder;
  // nothing when no home folder is known.
  [[nodiscard]] virtual std::optional<std::filesystem::path> downloads_folder() const = 0;

  // Posts work to the main thread's event loop and returns at once; fails when the loop ended.
  [[nodiscard]] virtual std::expected<void, PlatformError> run_on_main_thread(
      std::function<void()> work) = 0;
  // Starts a detached task on the shared asynchronous run time: nothing waits for it.
  virtual void spawn_task(std::function<void()> task) = 0;

  // Keeps a resource until the shut-down empties the resource table (after the services' exit
  // work, before the windows are taken down).
  virtual void keep_resource(std::shared_ptr<void> resource) = 0;

  // Ends the event loop: the orderly shut-down follows and the process ends with status 0.
  virtual void quit() = 0;
  // Marks the application for restart and ends the event loop; after the shut-down the
  // executable's path as it was at start-up is started with the same arguments and the
  // process ends with status 0. A restart asked for while the loop is ending (during the
  // shut-down) is carried out all the same. On a thread other than the main one it does not
  // return; asked for once the process has decided to end without a restart, it waits until
  // the process ends.
  virtual void restart() = 0;

  // Typed look-up of a registered service.
  template <typename T>
  [[nodiscard]] std::shared_ptr<T> service() const {
    for (const auto& s : services()) {
      if (auto typed = std::dynamic_pointer_cast<T>(s)) return typed;
    }
    return nullptr;
  }
};

// The set-up step: run once on the main thread when the event loop has started.
using SetupStep = std::function<void(const ShellApp& app)>;

// Run events: the loop is ready, a quit was asked for (the callback may not veto here: the
// shell's does nothing), the loop has ended.
enum class RunEvent { Ready, ExitRequested, Exit };
using RunCallback = std::function<void(const ShellApp& app, RunEvent event)>;

// Collects the services and the set-up step, then builds the application. Used on the main
// thread only.
class AppBuilder {
 public:
  virtual ~AppBuilder() = default;
  // A service of the shell's or the updater's own (single instance, window state, updater).
  virtual void add_service(std::shared_ptr<Service> service) = 0;
  // The platform's own opener and dialog services, at this point of the order.
  virtual void add_opener_service() = 0;
  virtual void add_dialog_service() = 0;
  virtual void set_setup(SetupStep step) = 0;
  // Builds the application: starts the services in registration order (a service may end the
  // process here, as the single-instance service does in a second launch), installs the
  // default menu and takes the context.
  [[nodiscard]] virtual std::expected<ShellApp, PlatformError> build(
      std::shared_ptr<const AppContext> context) = 0;
  // Runs the event loop until the application quits, then the shut-down: the services' exit
  // work, the run callback with Exit, the resource table emptied, the windows taken down,
  // the relaunch when restart was asked for. Returns the process's exit status.
  [[nodiscard]] virtual int run(const ShellApp& app, RunCallback callback) = 0;
};

// The platform: made by the entry point with the process's command line (which the
// application reports through arguments()), it makes application builders.
class Platform {
 public:
  virtual ~Platform() = default;
  // A new application builder with the platform's defaults.
  [[nodiscard]] virtual std::unique_ptr<AppBuilder> new_builder() = 0;
};

}  // namespace velmora
