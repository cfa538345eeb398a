// The life of the process: registering the services, building the context on a thread of its
// own, building the application and running its event loop.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "context/app_context.h"
#include "context/context_thread.h"
#include "platform/application.h"
#include "shell/setup.h"
#include "support/error_line.h"

namespace velmora {

// Builds the asset value, starts the context thread with it, waits for it and gives its
// context (for example build_context_on_thread with the built-in asset table).
using ContextStarter = std::function<std::expected<AppContext, ContextThreadError>()>;

// What run_shell does to the process, replaceable so that its paths can be checked.
struct ShellProcess {
  ContextStarter start_context;
  // Writes one line (without its line break) to the standard error stream.
  std::function<void(std::string_view line)> write_error_line;
  // Ends the process with the status; does not return in the real process.
  std::function<void(int status)> exit;
  // Whether the system asked the process to end (SIGTERM, SIGINT, SIGHUP) while it started;
  // unset: never.
  std::function<bool()> quit_requested;
  // Removes what the process holds before its services have started (the socket the entry
  // program handed over), when it ends before building the application; unset: nothing.
  std::function<void()> clean_up_before_services;
};

// How long the process's end waits for a folder swap of the update to finish.
inline constexpr std::chrono::milliseconds kSwapWaitLimit{10'000};

// Ends the process the way its quit needs with other threads running: after any folder swap
// (bounded by kSwapWaitLimit), without global clean-up.
[[noreturn]] void end_shell_process(int status);

// Writes to stderr and ends with end_shell_process; start_context must still be given.
[[nodiscard]] ShellProcess real_process(ContextStarter start_context);

// The services of the shell's and the updater's own, registered in their place of the order.
// A service not yet built is left empty and not registered.
struct ShellServices {
  std::shared_ptr<Service> single_instance;  // with on_second_instance as its handler
  std::shared_ptr<Service> window_state;     // ".window-state.json", WINDOW_STATE_FLAGS
  std::shared_ptr<Service> updater;
  UpdateThreadMain update_thread_main;  // started by the set-up step
};

// Main thread. Does not return in the real process: the process ends from the event loop.
void run_shell(Platform& platform, ShellServices services, const ShellProcess& process);

}  // namespace velmora
