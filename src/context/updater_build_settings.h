// The updater's settings as this build has them: compiled in, read by the updater service.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace velmora {

// The "updater" settings as JSON: the endpoint, the public key and the installer's options.
[[nodiscard]] std::string built_in_updater_settings();

// Extra trust anchors for the update server; none in a release build.
[[nodiscard]] std::optional<std::filesystem::path> built_in_update_ca_file();

// The program that asks for administrator rights: /usr/bin/pkexec outside the test builds.
[[nodiscard]] std::filesystem::path built_in_pkexec();

}  // namespace velmora
