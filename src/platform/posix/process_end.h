// Ending the process while other threads still run (the update check inside the network
// library, the listener, the toolkit's own): the standard streams are flushed and no global
// clean-up or static destructor runs, so none pulls a library out from under a running thread.
#pragma once

namespace velmora::posix {

[[noreturn]] void end_process(int status);

}  // namespace velmora::posix
