/*
 * Turns the compiled-in update configuration into the forms the updater service reads: the
 * settings as JSON text, an optional extra CA file path and the pkexec path.
 */
#include "context/updater_build_settings.h"

#include <nlohmann/json.hpp>

#include "config/update_build_config.h"

namespace velmora {

std::string built_in_updater_settings() {
  // In the order they are built: endpoints, pubkey, windows.
  nlohmann::ordered_json windows;
  windows["installMode"] = "passive";
  nlohmann::ordered_json updater;
  updater["endpoints"] = nlohmann::ordered_json::array({std::string(config::update::kEndpoint)});
  updater["pubkey"] = std::string(config::update::kPublicKey);
  updater["windows"] = std::move(windows);
  return updater.dump();
}

std::optional<std::filesystem::path> built_in_update_ca_file() {
  // An empty configured path means no extra trust anchors, not a path to the current folder.
  if (config::update::kCaFile.empty()) return std::nullopt;
  return std::filesystem::path(config::update::kCaFile);
}

std::filesystem::path built_in_pkexec() { return std::filesystem::path(config::update::kPkexec); }

}  // namespace velmora
