// The error value every platform operation gives back: a description for the user or the log.
#pragma once

#include <string>

namespace velmora {

struct PlatformError {
  std::string message;
  friend bool operator==(const PlatformError&, const PlatformError&) = default;
};

}  // namespace velmora
