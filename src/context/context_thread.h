// Builds the application context on a thread of its own with a large stack, and hands the
// start-up sequence either the finished context or the record of why there is none.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "context/app_context.h"
#include "context/asset_provider.h"

namespace velmora {

// 8 MiB.
inline constexpr std::size_t kContextThreadStackSize = 8'388'608;

struct ContextThreadError {
  enum class Kind {
    ThreadNotStarted,      // the thread could not be created; system_error says why
    BuildEndedAbnormally,  // the build failed inside the thread; report says how
  };
  Kind kind = Kind::BuildEndedAbnormally;
  std::error_code system_error;
  std::string report;

  // One line for the standard error stream: "unable to create thread with 8MiB stack: " and
  // the system's error, or the build's failure report.
  [[nodiscard]] std::string message() const;

  // What a program writes on standard error when it has no context, one entry a line: the
  // message for a thread that did not start; otherwise the build's own failure report (when it
  // gave one), then the start-up sequence's "failed to create the generated context".
  [[nodiscard]] std::vector<std::string> report_lines() const;
};

// Starts the context thread with the asset value, waits for it to end and returns its result.
[[nodiscard]] std::expected<AppContext, ContextThreadError> build_context_on_thread(
    std::unique_ptr<AssetProvider> assets);

// The general form, for other builds and for tests: runs build once on a new thread with
// stack_size bytes of stack. An exception that escapes build is an abnormal end.
using ContextBuild = std::move_only_function<std::expected<AppContext, ContextBuildError>()>;
[[nodiscard]] std::expected<AppContext, ContextThreadError> run_on_context_thread(
    ContextBuild build, std::size_t stack_size = kContextThreadStackSize);

}  // namespace velmora
