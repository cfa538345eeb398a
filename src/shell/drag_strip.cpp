#include "shell/drag_strip.h"

namespace velmora {

// clang-format off
const std::string_view DRAG_STRIP_SCRIPT = R"JS((function () {
  "use strict";
  var STRIP_HEIGHT = 44;
  var LIVE_ELEMENTS = "a,button,input,select,textarea,label,summary,audio,video,[role=button],[role=tab],[role=link],[role=slider],[contenteditable],[draggable=true]";
  var STYLE_ID = "vm-desktop-air";
  var STYLE_TEXT = ".app-shell > .sidebar{padding-top:44px !important}.cfp-top{padding-left:88px !important}";
  var TOGGLE_MAXIMIZE = "plugin:window|internal_toggle_maximize";
  var START_DRAGGING = "plugin:window|start_dragging";

  function addStyle() {
    var root = document.documentElement;
    if (!root || document.getElementById(STYLE_ID)) {
      return;
    }
    var style = document.createElement("style");
    style.id = STYLE_ID;
    style.appendChild(document.createTextNode(STYLE_TEXT));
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
})();
)JS";
// clang-format on

}  // namespace velmora
