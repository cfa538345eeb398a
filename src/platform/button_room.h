// Where the floating window buttons lie over the page, as page scripts see it. The platform
// puts, in every page before the page's own scripts, a global object
// window.__velmora_button_room = {side: "left" or "right", width: CSS pixels}, and when the
// buttons move or change width it sets the object again and fires the event
// "velmora-button-room" on the window.
#pragma once

#include <string_view>

namespace velmora {

inline constexpr std::string_view kButtonRoomGlobal = "__velmora_button_room";
inline constexpr std::string_view kButtonRoomEvent = "velmora-button-room";

}  // namespace velmora
