#include "shell/fatal.h"

#include <cstdlib>

#include "support/error_line.h"

namespace velmora {

void fatal_stop(std::string_view message) {
  write_error_line(message);
  // Other threads may be running: end without static destructors.
  std::_Exit(kStartFailureStatus);
}

}  // namespace velmora
