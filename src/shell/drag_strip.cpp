#include "shell/drag_strip.h"

namespace velmora {

// clang-format off
const std::string_view DRAG_STRIP_SCRIPT = R"JS((function () {
  "use strict";
  var STRIP_HEIGHT = 44;
  var LIVE_ELEMENTS = "a,button,input,select,textarea,label,summary,audio,video,[role=button],[role=tab],[role=link],[role=slider],[contenteditable],[draggable=true]";
  var STYLE_ID = "vm-desktop-air";
  var SIDEBAR_RULE = ".app-shell > .sidebar{padding-top:44px !important}";
  var ROOM_GLOBAL = "__velmora_button_room";
  var ROOM_EVENT = "velmora-button-room";
  var TOGGLE_MAXIMIZE = "plugin:window|internal_toggle_maximize";
  var START_DRAGGING = "plugin:window|start_dragging";

  // The room for the window buttons on the side where they are, as wide as they are; 88 pixels
  // on the left until the window has told.
  function styleText() {
    var room = window[ROOM_GLOBAL];
    var side = "left";
    var width = 88;
    if (room && (room.side === "left" || room.side === "right") &&
        typeof room.width === "number" && room.width >= 0 && room.width < 10000) {
      side = room.side;
      width = Math.round(room.width);
    }
    return SIDEBAR_RULE + ".cfp-top{padding-" + side + ":" + width + "px !important}";
  }

  function updateStyle() {
    var style = document.getElementById(STYLE_ID);
    if (style) {
      style.textContent = styleText();
    }
  }

  function addStyle() {
    var root = document.documentElement;
    if (!root || document.getElementById(STYLE_ID)) {
      return;
    }
    var style = document.createElement("style");
    style.id = STYLE_ID;
    style.appendChild(document.createTextNode(styleText()));
    (document.head || root).appendChild(style);
  }

  function call(command) {
    var bridge = window.__velmora_bridge;
    if (!bridge || typeof bridge.invoke !== "function") {
      return;
    }
    try {
      var pending = bridge.invoke(command);
      if (pending && typeof pending.then === "function") {
        pending.then(null, function () {});
      }
    } catch (ignored) {
    }
  }

  function isFree(event) {
    if (event.button !== 0 || event.clientY < 0 || event.clientY > STRIP_HEIGHT) {
      return false;
    }
    var target = event.target;
    if (target && typeof target.closest === "function" && target.closest(LIVE_ELEMENTS)) {
      return false;
    }
    return true;
  }

  window.addEventListener("mousedown", function (event) {
    if (!isFree(event)) {
      return;
    }
    if (event.detail === 2) {
      call(TOGGLE_MAXIMIZE);
      return;
    }
    event.preventDefault();
    call(START_DRAGGING);
  }, true);

  if (document.documentElement) {
    addStyle();
  }
  document.addEventListener("DOMContentLoaded", addStyle);
  window.addEventListener(ROOM_EVENT, updateStyle);
})();
)JS";
// clang-format on

}  // namespace velmora
