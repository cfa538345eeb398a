/*
 * Builds the application context from the built-in asset table on the context thread and shares it
 * read-only. A thread error becomes the shell's failure type.
 */
#include "app/builtin_context.h"

#include <cstdio>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "context/context_thread.h"

namespace velmora::app {

std::expected<std::shared_ptr<const AppContext>, ContextThreadFailure> start_builtin_context() {
  auto built = build_context_on_thread(std::make_unique<AssetTable>(AssetTable::start_page()));
  if (built) return std::make_shared<const AppContext>(std::move(*built));
  const ContextThreadError& error = built.error();
  // A thread that never started passes on its system error's message. Any other failure prints its
  // report here and passes on no message of its own.
  if (error.kind == ContextThreadError::Kind::ThreadNotStarted) {
    return std::unexpected(ContextThreadFailure{ContextThreadFailure::Kind::ThreadNotStarted,
                                                error.system_error.message()});
  }
  // The thread's own failure report comes first; run_shell adds its one line after it.
  std::fprintf(stderr, "%s\n", error.report.c_str());
  return std::unexpected(ContextThreadFailure{ContextThreadFailure::Kind::BuildFailed, {}});
}

}  // namespace velmora::app
