// What the running copy does with a second launch's hand-over.
#pragma once

#include <string>
#include <vector>

#include "platform/application.h"

namespace velmora {

// Brings "main" back to the front and sends it to the first acceptable address after the
// program path, or opens an extra window on that address when "main" is gone. Errors of the
// window operations are dropped; cwd is not used. Any thread but the main one.
void on_second_instance(const ShellApp& app, std::vector<std::string> args, std::string cwd);

}  // namespace velmora
