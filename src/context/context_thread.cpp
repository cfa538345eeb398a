#include "context/context_thread.h"

#include <cxxabi.h>
#include <pthread.h>

#include <exception>
#include <optional>
#include <utility>

namespace velmora {
namespace {

// The result slot, held by the starting thread and by the context thread. The builder stores
// the result; the starter takes it after the join, so no lock is needed.
struct ContextResultSlot {
  std::optional<std::expected<AppContext, ContextBuildError>> result;
};

// What the context thread owns: the build to run and its hold on the result slot.
struct ContextThreadState {
  ContextBuild build;
  std::shared_ptr<ContextResultSlot> slot;
};

std::expected<AppContext, ContextBuildError> run_build(ContextBuild& build) {
  try {
    return build();
  } catch (abi::__forced_unwind&) {
    throw;  // thread cancellation must unwind on
  } catch (const std::exception& error) {
    return std::unexpected(ContextBuildError{error.what()});
  } catch (...) {
    return std::unexpected(ContextBuildError{"unknown failure"});
  }
}

// The thread's entry: runs the build once, replaces whatever the slot held with its result and
// lets go of the state (and with it of the slot).
extern "C" void* run_context_thread(void* raw_state) {
  std::unique_ptr<ContextThreadState> state(static_cast<ContextThreadState*>(raw_state));
  auto result = run_build(state->build);
  state->slot->result.reset();
  state->slot->result.emplace(std::move(result));
  return nullptr;
}

struct AttrDeleter {
  void operator()(pthread_attr_t* attr) const {
    pthread_attr_destroy(attr);
    delete attr;
  }
};
using AttrHandle = std::unique_ptr<pthread_attr_t, AttrDeleter>;

std::unexpected<ContextThreadError> not_started(int error) {
  return std::unexpected(ContextThreadError{.kind = ContextThreadError::Kind::ThreadNotStarted,
                                            .system_error = {error, std::system_category()},
                                            .report = {}});
}

}  // namespace

std::string ContextThreadError::message() const {
  if (kind == Kind::ThreadNotStarted) {
    return "unable to create thread with 8MiB stack: " + system_error.message();
  }
  return report;
}

std::vector<std::string> ContextThreadError::report_lines() const {
  if (kind == Kind::ThreadNotStarted) return {message()};
  std::vector<std::string> lines;
  if (!report.empty()) lines.push_back(report);
  lines.emplace_back("failed to create the generated context");
  return lines;
}

std::expected<AppContext, ContextThreadError> run_on_context_thread(ContextBuild build,
                                                                    std::size_t stack_size) {
  auto attr = std::make_unique<pthread_attr_t>();
  if (const int error = pthread_attr_init(attr.get()); error != 0) return not_started(error);
  const AttrHandle attr_handle(attr.release());
  if (const int error = pthread_attr_setstacksize(attr_handle.get(), stack_size); error != 0) {
    return not_started(error);
  }

  auto slot = std::make_shared<ContextResultSlot>();
  auto state = std::make_unique<ContextThreadState>(ContextThreadState{std::move(build), slot});
  pthread_t thread{};
  if (const int error = pthread_create(&thread, attr_handle.get(), run_context_thread, state.get());
      error != 0) {
    return not_started(error);  // the state is dropped here, never run
  }
  state.release();  // now owned by the thread
  pthread_setname_np(thread, "velmora-context");
  pthread_join(thread, nullptr);

  if (!slot->result) {
    return std::unexpected(
        ContextThreadError{.kind = ContextThreadError::Kind::BuildEndedAbnormally,
                           .system_error = {},
                           .report = "the context thread ended without a result"});
  }
  auto result = std::move(*slot->result);
  slot->result.reset();
  if (!result) {
    return std::unexpected(
        ContextThreadError{.kind = ContextThreadError::Kind::BuildEndedAbnormally,
                           .system_error = {},
                           .report = std::move(result.error().report)});
  }
  return std::move(*result);
}

std::expected<AppContext, ContextThreadError> build_context_on_thread(
    std::unique_ptr<AssetProvider> assets) {
  return run_on_context_thread(
      [assets = std::move(assets)]() mutable { return build_app_context(std::move(assets)); });
}

}  // namespace velmora
