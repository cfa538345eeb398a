// Host memory: for every portal window, the host it last started to load or was sent to.
// One process-wide map behind its own lock; entries are never removed.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Inserts or replaces the host remembered for a window label.
void remember_host(std::string_view label, std::string_view host);

// The host remembered for a label, or the empty text when there is none.
[[nodiscard]] std::string remembered_host(std::string_view label);

}  // namespace velmora
