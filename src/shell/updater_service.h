// The updater service as the platform starts it: reads the updater's settings from the built-in
// configuration when the application is built and keeps the service state for the update
// thread's checks.
#pragma once

#include <expected>
#include <optional>

#include "platform/services.h"
#include "updater/updater.h"

namespace velmora {

class UpdaterPlatformService final : public Service {
 public:
  // `options` are the ones every updater is made with; this application gives none.
  explicit UpdaterPlatformService(updater::UpdaterOptions options = {})
      : options_(std::move(options)) {}

  // Reads the "updater" settings of the configuration and starts the service state. Settings
  // that cannot be read, or an endpoint that is not https, stop the application's start.
  [[nodiscard]] std::expected<void, PlatformError> start(Application& app) override;

  // The service state; empty until start has succeeded.
  [[nodiscard]] const std::optional<updater::UpdaterService>& state() const { return state_; }
  [[nodiscard]] const updater::UpdaterOptions& options() const { return options_; }

 private:
  updater::UpdaterOptions options_;
  std::optional<updater::UpdaterService> state_;
};

}  // namespace velmora
