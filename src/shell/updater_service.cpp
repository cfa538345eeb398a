#include "shell/updater_service.h"

#include "context/app_context.h"
#include "platform/application.h"

namespace velmora {

std::expected<void, PlatformError> UpdaterPlatformService::start(Application& app) {
  // No "updater" entry reads as JSON null, which the settings reader refuses like any other
  // settings that are not an object.
  const std::string_view text = app.context().config.settings_of("updater").value_or("null");
  auto settings = read_updater_settings(text);
  if (!settings) return std::unexpected(PlatformError{std::move(settings.error())});
  auto service = updater::UpdaterService::start(std::move(*settings));
  if (!service) return std::unexpected(PlatformError{std::move(service.error().message)});
  state_ = std::move(*service);
  return {};
}

}  // namespace velmora
