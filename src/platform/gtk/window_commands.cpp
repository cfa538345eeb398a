#include "platform/gtk/command_router.h"

namespace velmora::gtk {

BridgeResult run_window_command(GtkWebviewWindow& window, std::string_view command) {
  WebWindow* native = window.native();
  if (native == nullptr) return std::unexpected(std::string("the window is closed"));
  if (command == "start_dragging") {
    // A move needs the press that is still held; without one nothing happens.
    native->begin_move_with_held_press();
    return std::string("null");
  }
  if (command == "internal_toggle_maximize") {
    native->toggle_maximize();
    return std::string("null");
  }
  return std::unexpected("Command " + std::string(command) + " not found");
}

}  // namespace velmora::gtk
