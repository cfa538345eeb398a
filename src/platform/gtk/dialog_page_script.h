// The dialog service's page script: the page's alert and confirm send the dialog command
// through the page bridge instead of blocking the page.
#pragma once

#include <string_view>

namespace velmora::gtk {

inline constexpr std::string_view kDialogCommand = "plugin:dialog|message";

inline constexpr std::string_view kDialogPageScript = R"js((function () {
  function send(args) {
    var bridge = window.__velmora_bridge;
    if (!bridge || typeof bridge.invoke !== "function") {
      return Promise.reject(new Error("the page bridge is missing"));
    }
    return bridge.invoke("plugin:dialog|message", args);
  }
  function text(args) {
    if (args.length === 0) throw new TypeError("a message is required");
    return "" + args[0];
  }
  window.alert = function () {
    send({ message: text(arguments) });
  };
  window.confirm = function () {
    var args = arguments;
    return new Promise(function (resolve) {
      var message = text(args);
      resolve(send({ message: message, buttons: "OkCancel" }).then(function (answer) {
        return answer === "Ok";
      }));
    });
  };
})();)js";

}  // namespace velmora::gtk
