#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace velmora {

void fatal_stop(std::string_view message) {
  const std::string line = std::string(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  // Other threads may be running: end without static destructors.
  std::_Exit(101);
}

}  // namespace velmora
