// The context starter of the real program: the built-in asset table, built into the
// application context on the 8 MiB context thread.
#pragma once

#include "shell/run_shell.h"

namespace velmora::app {

[[nodiscard]] std::expected<std::shared_ptr<const AppContext>, ContextThreadFailure>
start_builtin_context();

}  // namespace velmora::app
