#include "context/access_grants.h"

namespace velmora {

std::expected<AccessGrants, GrantsBuildError> build_access_grants() {
  return std::unexpected(GrantsBuildError{"access grants are not built yet"});
}

std::optional<std::vector<CommandGrant>> check_command_access(const AccessGrants&, std::string_view,
                                                              std::string_view, CallerOrigin,
                                                              std::string_view, std::string_view) {
  return std::nullopt;
}

}  // namespace velmora
