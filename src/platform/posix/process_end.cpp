/*
 * Flushes every C output stream, then ends without running atexit handlers.
 */
#include "platform/posix/process_end.h"

#include <cstdio>
#include <cstdlib>

namespace velmora::posix {

void end_process(int status) {
  (void)std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace velmora::posix
