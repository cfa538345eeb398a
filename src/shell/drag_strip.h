// The drag strip: a page script that stands in for the title bar the portal windows do not
// show. A free press in the top 44 pixels moves the window, a double click toggles maximized,
// and a style element makes room for the window buttons on two of the portal's layouts: the
// sidebar's top, and the top bar's side where the buttons are (platform/button_room.h).
#pragma once

#include <string_view>

namespace velmora {

// ES5 only, so that it runs in the oldest web engine the application supports. It reaches the
// window through window.__velmora_bridge.invoke(command) and only when that exists.
extern const std::string_view DRAG_STRIP_SCRIPT;

}  // namespace velmora
