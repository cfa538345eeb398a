// The Application of the GTK platform: the GtkApplication, the web context with the local
// scheme, the window table, the menu bar and the platform's own services.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/application.h"
#include "platform/gtk/gtk_menu.h"
#include "platform/gtk/gtk_webview_window.h"
#include "platform/gtk/page_bridge.h"
#include "platform/gtk/window_list.h"
#include "platform/restart_mark.h"

namespace velmora::gtk {

class GtkShellApplication final : public Application {
 public:
  // Touches no toolkit: the services start before the display is opened, so that a second
  // launch hands over without it. attach_toolkit follows once they have started.
  GtkShellApplication(std::shared_ptr<const AppContext> context,
                      std::vector<std::string> arguments);
  ~GtkShellApplication() override;

  [[nodiscard]] const AppContext& context() const override { return *context_; }
  [[nodiscard]] std::string application_name() const override;
  [[nodiscard]] const std::vector<std::string>& arguments() const override { return arguments_; }
  [[nodiscard]] std::expected<std::shared_ptr<WebviewWindow>, PlatformError> build_window(
      WindowOptions options) override;
  [[nodiscard]] std::shared_ptr<WebviewWindow> window(std::string_view label) override;
  [[nodiscard]] std::vector<std::shared_ptr<WebviewWindow>> windows() override;
  [[nodiscard]] std::expected<std::vector<Monitor>, PlatformError> monitors() override;
  [[nodiscard]] std::expected<void, PlatformError> set_menu(Menu menu) override;
  void set_menu_handler(MenuHandler handler) override;
  [[nodiscard]] Opener* opener() override { return opener_.get(); }
  [[nodiscard]] DialogService* dialogs() override { return dialogs_.get(); }
  [[nodiscard]] std::vector<std::shared_ptr<Service>> services() const override {
    return services_;
  }
  [[nodiscard]] std::optional<std::filesystem::path> downloads_folder() const override;
  [[nodiscard]] std::expected<void, PlatformError> run_on_main_thread(
      std::function<void()> work) override;
  void spawn_task(std::function<void()> task) override;
  void keep_resource(std::shared_ptr<void> resource) override;
  void quit() override;
  // The system asks the program to end (SIGTERM, SIGINT, SIGHUP): the same orderly quit, and a
  // restart that has not happened yet is dropped; the updated program starts at the next
  // launch. Main thread.
  void quit_by_system();
  void restart() override;

  // Used by the builder and the page bridge.
  void add_service(std::shared_ptr<Service> service) { services_.push_back(std::move(service)); }
  void set_opener(std::unique_ptr<Opener> opener) { opener_ = std::move(opener); }
  void set_dialogs(std::unique_ptr<DialogService> dialogs) { dialogs_ = std::move(dialogs); }
  void add_page_script(std::string source) { page_scripts_.push_back(std::move(source)); }
  // Main thread, after GTK is initialised and native registered; before the event loop runs.
  void attach_toolkit(GtkApplication* native);
  [[nodiscard]] GtkApplication* native() const { return native_; }
  [[nodiscard]] bool loop_ended() const { return loop_ended_.load(); }
  void set_run_callback(RunCallback callback) { run_callback_ = std::move(callback); }
  // Main thread, once the event loop has ended and while the application is still registered:
  // the services' exit work, the run callback with Exit, the resource table emptied, the
  // windows taken down. Runs once; later calls do nothing.
  void shut_down();
  // Main thread, the last step before the process ends: whether to relaunch. From here on a
  // restart asked for on another thread never returns and is not carried out, so a restart is
  // either seen here or never marked.
  [[nodiscard]] bool decide_relaunch();
  [[nodiscard]] bool restart_requested();
  void clear_resources();
  // Main thread: the window that has the focus, or the last one that had it.
  [[nodiscard]] std::shared_ptr<GtkWebviewWindow> active_window();
  // The Window menu's list of open windows: one item per window, by its title.
  [[nodiscard]] GMenuModel* window_list() const { return G_MENU_MODEL(window_list_->menu()); }

 private:
  [[nodiscard]] std::expected<std::shared_ptr<GtkWebviewWindow>, PlatformError> build_on_main(
      WindowOptions options);
  void show_built_window(const std::shared_ptr<GtkWebviewWindow>& window);
  void on_page_call(WebKitWebView* view, BridgeCall call, BridgeReply reply);
  void on_standard_action(StandardAction action);

  GtkApplication* native_ = nullptr;
  std::shared_ptr<const AppContext> context_;
  std::vector<std::string> arguments_;
  WebKitWebContext* web_context_ = nullptr;
  GMenu* menubar_ = nullptr;
  std::unique_ptr<WindowList> window_list_;
  std::vector<std::string> page_scripts_;

  std::vector<std::shared_ptr<Service>> services_;
  std::unique_ptr<Opener> opener_;
  std::unique_ptr<DialogService> dialogs_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<GtkWebviewWindow>, std::less<>> windows_;

  std::mutex menu_mutex_;
  MenuHandler menu_handler_;
  MenuActions menu_actions_;

  std::mutex resources_mutex_;
  std::vector<std::shared_ptr<void>> resources_;

  void take_down_windows();

  RunCallback run_callback_;
  std::atomic<bool> loop_ended_{false};
  bool shut_down_ = false;  // main thread only

  // Guards the restart mark against the exit decision; held by the main thread from the
  // decision until the process ends.
  RestartMark restart_mark_;
};

}  // namespace velmora::gtk
