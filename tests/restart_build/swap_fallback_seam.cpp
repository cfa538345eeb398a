// The restart test build's swap seam, in place of the program's own (which does nothing): with
// VELMORA_TEST_SWAP_FALLBACK set the exchange counts as refused, as on overlayfs, so the swap
// takes its two moves; with VELMORA_TEST_SWAP_PAUSE_FILE set, that file is made between the
// moves and the swap waits two seconds there, long enough for a test to end the program.
// Linked only into the test build.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "updater/swap_seam.h"

namespace velmora::updater {

bool swap_seam_refuses_exchange() { return std::getenv("VELMORA_TEST_SWAP_FALLBACK") != nullptr; }

void swap_seam_between_moves() {
  const char* pause_file = std::getenv("VELMORA_TEST_SWAP_PAUSE_FILE");
  if (pause_file == nullptr) return;
  std::ofstream(pause_file) << "between the moves\n";
  std::this_thread::sleep_for(std::chrono::seconds(2));
}

}  // namespace velmora::updater
