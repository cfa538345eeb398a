// Message dialogs without a parent window, and the About dialog.
#pragma once

#include <functional>
#include <string>

namespace velmora::gtk {

enum class DialogButtons { Ok, OkCancel, YesNo };
enum class DialogKind { Info, Warning, Error };
enum class DialogAnswer { Ok, Cancel, Yes, No };

struct MessageDialogSpec {
  std::string title;
  std::string message;
  DialogKind kind = DialogKind::Info;
  DialogButtons buttons = DialogButtons::Ok;
};

// Shows a non-modal dialog with no parent on the main thread (posted there from any thread)
// and returns at once. on_answer runs on a thread of its own, never on the main thread.
void show_message_dialog(MessageDialogSpec spec, std::function<void(DialogAnswer)> on_answer);

// The About dialog with the product's name and version. Main thread.
void show_about_dialog(const std::string& name, const std::string& version);

}  // namespace velmora::gtk
