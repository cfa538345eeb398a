// Message dialogs without a parent window, and the About dialog.
#pragma once

#include <functional>
#include <string>

#include "platform/services.h"

namespace velmora::gtk {

// Shows a non-modal dialog with no parent window; main thread. on_answer runs later on a thread
// of its own, never on the main thread.
void present_message_dialog(const MessageDialog& dialog, DialogAnswerHandler on_answer);

// The About dialog with the product's name and version; main thread.
void present_about_dialog(const std::string& name, const std::string& version);

}  // namespace velmora::gtk
