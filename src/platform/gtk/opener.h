// Opening addresses and files with the user's default handler, and revealing files.
#pragma once

#include <expected>
#include <string>

namespace velmora::gtk {

// Hands the address to the default handler as one argument; does not wait for the handler.
// The error is the system's description.
[[nodiscard]] std::expected<void, std::string> open_with_default_handler(
    const std::string& address);

// Shows the file selected in the file manager; where no file manager answers over D-Bus, opens
// the folder that holds it. Blocks for the D-Bus round trip: call it off the main thread.
[[nodiscard]] std::expected<void, std::string> reveal_file(const std::string& path);

}  // namespace velmora::gtk
