// The program's own swap seam: kept alone in this file, so that a test program's definitions
// replace it at link time.
#include "updater/swap_seam.h"

namespace velmora::updater {

bool swap_seam_refuses_exchange() { return false; }

void swap_seam_between_moves() {}

}  // namespace velmora::updater
