// Work handed to the main thread, where GTK, the windows and the web views live.
#pragma once

#include <expected>
#include <functional>
#include <future>
#include <type_traits>
#include <utility>

#include "platform/platform_error.h"

namespace velmora::gtk {

// Records the calling thread as the main thread. Called once, before the event loop runs.
void mark_main_thread();
[[nodiscard]] bool on_main_thread();

// Runs task on the main thread's event loop, soon; returns at once.
void post_to_main(std::function<void()> task);

// Main thread, after the event loop has ended and before the last posted work is run: from
// then on call_on_main from another thread answers with an error instead of waiting for ever.
void mark_main_loop_ended();

namespace detail {
// Posts task unless the event loop has ended; false when it has (the task is not run).
[[nodiscard]] bool post_unless_loop_ended(std::function<void()> task);
}  // namespace detail

// Runs f on the main thread and gives its result. On the main thread it runs at once; from
// another thread the call waits until the event loop has run it, or answers with an error at
// once when the loop has ended.
template <typename F>
[[nodiscard]] std::invoke_result_t<F> call_on_main(F&& f) {
  using R = std::invoke_result_t<F>;
  if (on_main_thread()) return std::forward<F>(f)();
  auto promise = std::make_shared<std::promise<R>>();
  auto future = promise->get_future();
  const bool posted = detail::post_unless_loop_ended([promise, fn = std::forward<F>(f)]() mutable {
    if constexpr (std::is_void_v<R>) {
      fn();
      promise->set_value();
    } else {
      promise->set_value(fn());
    }
  });
  if (!posted) return R(std::unexpected(PlatformError{"the event loop has ended"}));
  return future.get();
}

}  // namespace velmora::gtk
