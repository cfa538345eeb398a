// The GTK 3 + WebKitGTK platform: the one public entry of this folder.
#pragma once

#include <memory>

#include "platform/application.h"

namespace velmora::gtk {

// The platform for this process's command line. GTK itself is initialised when an
// application is built.
[[nodiscard]] std::unique_ptr<Platform> make_gtk_platform(int argc, char** argv);

}  // namespace velmora::gtk
