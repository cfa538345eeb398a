// Where a test build steps into the swap. The program's own definitions (swap_seam.cpp) do
// nothing; a test program links definitions of its own in their place, which the static
// library's then leave out. Never a switch of the shipped program.
#pragma once

namespace velmora::updater {

// Whether the exchange is taken as refused (EINVAL, as overlayfs answers) without being tried.
[[nodiscard]] bool swap_seam_refuses_exchange();
// Called between the fallback's two moves.
void swap_seam_between_moves();

}  // namespace velmora::updater
