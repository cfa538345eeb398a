#include "platform/gtk/gtk_platform.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <filesystem>
#include <variant>

#include "config/build_config.h"
#include "context/app_context.h"
#include "platform/gtk/context_seam.h"
#include "platform/gtk/dialog_page_script.h"
#include "platform/gtk/frame_setting.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/gtk_application.h"
#include "platform/gtk/main_thread.h"
#include "platform/gtk/message_dialog.h"
#include "platform/gtk/opener.h"
#include "platform/posix/program_paths.h"
#include "platform/posix/quit_signals.h"
#include "support/detached_thread.h"

namespace velmora::gtk {
namespace {

class GtkOpener final : public Opener {
 public:
  std::expected<void, PlatformError> open_url(std::string_view address) override {
    auto opened = open_with_default_handler(std::string(address));
    if (!opened) return std::unexpected(PlatformError{opened.error()});
    return {};
  }
  // The file manager is asked over D-Bus, a round trip of up to seconds: it runs on a thread
  // of its own so that the caller (the download hook, on the main thread) never waits. Its
  // outcome is not reported; the shell drops reveal errors in any case.
  std::expected<void, PlatformError> reveal_file(const std::filesystem::path& path) override {
    auto started = start_detached_thread([path = path.string()] { (void)gtk::reveal_file(path); });
    if (!started) return std::unexpected(PlatformError{started.error()});
    return {};
  }
};

class GtkDialogService final : public DialogService {
 public:
  GtkDialogService(std::string product_name, const GtkShellApplication& app)
      : product_name_(std::move(product_name)), app_(app) {}
  MessageDialog new_message(std::string text) const override {
    MessageDialog dialog;
    dialog.title = product_name_;
    dialog.text = std::move(text);
    return dialog;
  }
  std::expected<void, PlatformError> show(MessageDialog dialog,
                                          DialogAnswerHandler handler) override {
    if (app_.loop_ended()) return std::unexpected(PlatformError{"the event loop has ended"});
    post_to_main([dialog = std::move(dialog), handler = std::move(handler)]() mutable {
      present_message_dialog(dialog, std::move(handler));
    });
    return {};
  }

 private:
  std::string product_name_;
  const GtkShellApplication& app_;
};

// Every window without an icon of its own gets the context's window icon; the themed icon of
// the installed program stands in when the context carries no pixels.
void set_default_icon(const AppContext& context, const std::string& name) {
  const WindowIcon& icon = context.default_window_icon;
  if (icon.rgba.size() != icon.width * icon.height * 4 || icon.rgba.empty()) {
    gtk_window_set_default_icon_name(name.c_str());
    return;
  }
  const GBytesPtr bytes(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
  gtk_window_set_default_icon(pixbuf.get());
}

struct OpenerMark {};
struct DialogMark {};
using Registration = std::variant<std::shared_ptr<Service>, OpenerMark, DialogMark>;

// The display, the toolkit's settings, the registered GtkApplication, the web context and the
// default menu. Main thread.
std::expected<void, PlatformError> start_toolkit(GtkShellApplication& app,
                                                 const AppContext& context,
                                                 const ProductNames& names) {
  g_set_prgname(std::string(config::kProductName).c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    return std::unexpected(PlatformError{"failed to initialize GTK: no display"});
  }
  GObjectPtr<GtkApplication> native(
      gtk_application_new(std::string(config::kIdentifier).c_str(), G_APPLICATION_NON_UNIQUE));
  GError* raw = nullptr;
  if (!g_application_register(G_APPLICATION(native.get()), nullptr, &raw)) {
    GErrorPtr error(raw);
    return std::unexpected(PlatformError{error ? error->message : "registration failed"});
  }
  // The GtkApplication lives until the process ends.
  app.attach_toolkit(native.release());
  set_default_icon(context, names.name);
  auto menu = make_default_menu(names.name, names.name);
  if (!menu) return std::unexpected(menu.error());
  return app.set_menu(std::move(*menu));
}

class GtkAppBuilder final : public AppBuilder {
 public:
  GtkAppBuilder(std::vector<std::string> arguments, std::filesystem::path executable)
      : arguments_(std::move(arguments)), executable_(std::move(executable)) {}

  void add_service(std::shared_ptr<Service> service) override {
    registrations_.emplace_back(std::move(service));
  }
  void add_opener_service() override { registrations_.emplace_back(OpenerMark{}); }
  void add_dialog_service() override { registrations_.emplace_back(DialogMark{}); }
  void set_setup(SetupStep step) override { setup_ = std::move(step); }

  std::expected<ShellApp, PlatformError> build(std::shared_ptr<const AppContext> context) override {
    mark_main_thread();
    if (context == nullptr) return std::unexpected(PlatformError{"no application context"});
    auto app = std::make_shared<GtkShellApplication>(context, arguments_);
    const ProductNames names = product_names(*context);
    // The services start before the toolkit: a second launch hands over and ends in the first
    // of them without ever opening the display.
    for (auto& registration : registrations_) {
      if (auto* service = std::get_if<std::shared_ptr<Service>>(&registration)) {
        app->add_service(*service);
        if (auto started = (*service)->start(*app); !started) {
          app->clear_resources();
          return std::unexpected(started.error());
        }
      } else if (std::holds_alternative<OpenerMark>(registration)) {
        app->set_opener(std::make_unique<GtkOpener>());
      } else {
        app->set_dialogs(std::make_unique<GtkDialogService>(names.name, *app));
        app->add_page_script(std::string(kDialogPageScript));
      }
    }
    if (auto started = start_toolkit(*app, *context, names); !started) {
      // The process ends on this error: the socket of a first copy goes with it.
      app->clear_resources();
      return std::unexpected(started.error());
    }
    return app;
  }

  int run(const ShellApp& app, RunCallback callback) override {
    auto* gtk_app = static_cast<GtkShellApplication*>(app.get());
    GApplication* native = G_APPLICATION(gtk_app->native());
    gtk_app->set_run_callback(callback);
    g_signal_connect(native, "activate", G_CALLBACK(+[](GApplication*, gpointer) {}), nullptr);
    // The shut-down runs while the application is still registered: the windows' menus still
    // reach its actions as they are taken down. Connected normally, it runs before the
    // toolkit's own shut-down.
    g_signal_connect(native, "shutdown", G_CALLBACK(+[](GApplication*, gpointer data) {
                       static_cast<GtkShellApplication*>(data)->shut_down();
                     }),
                     gtk_app);
    // The system ending the program (logout, shutdown, kill, Ctrl+C in a terminal) quits as
    // the Quit item does.
    std::vector<guint> signal_sources;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
      signal_sources.push_back(g_unix_signal_add(
          signal,
          +[](gpointer data) -> gboolean {
            static_cast<GtkShellApplication*>(data)->quit_by_system();
            return G_SOURCE_CONTINUE;
          },
          gtk_app));
    }
    // Held until the set-up step has run, so that the loop does not end before a window exists.
    g_application_hold(native);
    post_to_main([app, callback, setup = setup_, native, gtk_app] {
      // A signal that came while the program started, before the loop took the signals over:
      // the same quit, and no window is opened.
      if (posix::quit_signal_caught()) {
        gtk_app->quit_by_system();
        g_application_release(native);
        return;
      }
      if (callback) callback(app, RunEvent::Ready);
      if (setup) setup(app);
      g_application_release(native);
    });
    g_application_run(native, 0, nullptr);
    // From here to the process's end nothing dispatches the loop's signal sources: the
    // recording handler takes the three signals over. The sources stay, since removing the
    // last one puts back the default action, which ends the process by the signal.
    posix::catch_quit_signals();

    gtk_app->shut_down();  // done already unless the toolkit skipped its shut-down signal
    mark_main_loop_ended();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (posix::quit_signal_caught()) gtk_app->quit_by_system();
    // A signal after the decision still keeps the new version from starting now.
    if (gtk_app->decide_relaunch() && !posix::quit_signal_caught()) relaunch();
    return 0;
  }

 private:
  void relaunch() const {
    if (executable_.empty()) return;  // the shell program refuses to start without it
    std::vector<std::string> argv_text = arguments_;
    if (argv_text.empty()) argv_text.emplace_back();
    argv_text[0] = executable_.string();
    std::vector<gchar*> argv;
    for (auto& arg : argv_text) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // The new copy gets the environment this one was started with, so that it takes the user's
    // frame setting, not the shell's own, for the user's.
    const GStrvPtr environment = user_environment();
    // Started, not waited for; a failure leaves nothing to report to, as the old process ends.
    g_spawn_async(nullptr, argv.data(), environment.get(), G_SPAWN_DEFAULT, nullptr, nullptr,
                  nullptr, nullptr);
  }

  std::vector<std::string> arguments_;
  std::filesystem::path executable_;
  std::vector<Registration> registrations_;
  SetupStep setup_;
};

class GtkPlatform final : public Platform {
 public:
  GtkPlatform(std::vector<std::string> arguments, std::filesystem::path executable)
      : arguments_(std::move(arguments)), executable_(std::move(executable)) {}
  std::unique_ptr<AppBuilder> new_builder() override {
    return std::make_unique<GtkAppBuilder>(arguments_, executable_);
  }

 private:
  std::vector<std::string> arguments_;
  std::filesystem::path executable_;
};

}  // namespace

std::unique_ptr<Platform> make_gtk_platform(int argc, char** argv) {
  keep_frames_off_dmabuf();  // before any thread exists and before the display opens
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
  // The program's entry as it is now: a restart after an update starts the file at this path.
  std::filesystem::path executable;
  // Never argv[0]: a bare name would start a file of that name from the current folder.
  if (auto path = posix::executable_path()) {
    executable = path->parent_path() / posix::kEntryProgramName;
  }
  return make_gtk_platform(std::move(arguments), std::move(executable));
}

std::unique_ptr<Platform> make_gtk_platform(std::vector<std::string> arguments,
                                            std::filesystem::path executable) {
  return std::make_unique<GtkPlatform>(std::move(arguments), std::move(executable));
}

}  // namespace velmora::gtk
