// The GTK 3 + WebKitGTK platform: the one public entry of this folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/application.h"

namespace velmora::gtk {

// The platform for this process's command line. GTK itself is initialised when an
// application is built.
[[nodiscard]] std::unique_ptr<Platform> make_gtk_platform(int argc, char** argv);

// The same with the command line and the executable a restart starts given (the program's
// own is the entry program beside this executable at start-up).
[[nodiscard]] std::unique_ptr<Platform> make_gtk_platform(std::vector<std::string> arguments,
                                                          std::filesystem::path executable);

}  // namespace velmora::gtk
