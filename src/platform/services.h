// The platform services the shell and the updater use: the opener, the dialog service, and the
// base of services registered with the application builder.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform_error.h"

namespace velmora {

class Application;
class WebviewWindow;

// A service taken into the application at start-up. The builder starts the registered
// services in the order of registration while the application is built, tells each one
// about every window as it is created, and gives each its exit work once the event loop has
// ended (before the resource table is emptied and the windows are taken down).
class Service {
 public:
  virtual ~Service() = default;
  // While the application is built, on the main thread. An error stops the build.
  [[nodiscard]] virtual std::expected<void, PlatformError> start(Application& app) = 0;
  // While a window is created: on the thread that asked for the window, which need not be the
  // main thread.
  virtual void window_created(Application& app, const std::shared_ptr<WebviewWindow>& window) {
    (void)app;
    (void)window;
  }
  // Once the event loop has ended, on the main thread.
  virtual void exit(Application& app) { (void)app; }
};

// The opener service: hands addresses and files to the user's default handlers.
// May be called from any thread.
class Opener {
 public:
  virtual ~Opener() = default;
  // Opens the address with the user's default handler, naming no application and not waiting
  // for it. The address is always one argument of the launcher, never shell text. The result
  // says only whether the hand-over could be started.
  [[nodiscard]] virtual std::expected<void, PlatformError> open_url(std::string_view address) = 0;
  // Shows the file selected in the file manager, or opens its folder when no file manager
  // answers.
  [[nodiscard]] virtual std::expected<void, PlatformError> reveal_file(
      const std::filesystem::path& path) = 0;
};

enum class DialogKind { Info, Warning, Error };

// A message dialog without a parent window. Buttons: the single OK button when no custom
// labels are set, else the confirming label (the default button) and the cancelling label.
struct MessageDialog {
  std::string title;  // the default is the product name
  std::string text;
  DialogKind kind = DialogKind::Info;
  std::string confirm_label;  // empty: the single OK button
  std::string cancel_label;
};

// How the dialog ended: the confirming button, the cancelling button, or anything else
// (closed otherwise, or the dialog could not be shown).
enum class DialogAnswerKind { Confirmed, Cancelled, Dismissed };
struct DialogAnswer {
  DialogAnswerKind kind = DialogAnswerKind::Dismissed;
  std::string label;  // the label of the button pressed, empty for Dismissed
};
using DialogAnswerHandler = std::function<void(DialogAnswer answer)>;

// The dialog service. show may be called from any thread and returns at once; the dialog is
// shown from the main thread, not modal, with the application usable meanwhile, and the
// handler is called once, later, on a thread of its own (never the main thread). show fails
// only when the dialog cannot be handed to the main thread (the event loop has ended); the
// handler is then never called, nor when the system cannot start a thread for it.
class DialogService {
 public:
  virtual ~DialogService() = default;
  [[nodiscard]] virtual MessageDialog new_message(std::string text) const = 0;
  [[nodiscard]] virtual std::expected<void, PlatformError> show(MessageDialog dialog,
                                                                DialogAnswerHandler handler) = 0;
};

}  // namespace velmora
