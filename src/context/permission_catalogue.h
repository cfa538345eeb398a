// The platform's standard permission catalogue: for every platform service in the application,
// the named permissions a capability may grant and the service's default list. Constant data;
// nothing consults it at run time (the access grants decide), it is the vocabulary they use.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// JSON values (scopes, schemas) are kept as their compact JSON text.
using JsonText = std::string;

struct PermissionCommands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  friend bool operator==(const PermissionCommands&, const PermissionCommands&) = default;
};

struct PermissionScope {
  std::optional<std::vector<JsonText>> allow;
  std::optional<std::vector<JsonText>> deny;
  friend bool operator==(const PermissionScope&, const PermissionScope&) = default;
};

struct PermissionEntry {
  std::optional<std::uint64_t> version;
  std::string identifier;  // kebab case, unique within its group
  std::optional<std::string> description;
  PermissionCommands commands;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;
  friend bool operator==(const PermissionEntry&, const PermissionEntry&) = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;  // in stored order, not sorted
  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct PermissionGroup {
  std::optional<PermissionSet> default_set;
  std::optional<JsonText> global_scope_schema;
  std::map<std::string, PermissionEntry> permissions;  // keyed by identifier, byte order
  std::map<std::string, PermissionSet> permission_sets;
  friend bool operator==(const PermissionGroup&, const PermissionGroup&) = default;
};

// Group name to group, in byte order of the name.
using PermissionCatalogue = std::map<std::string, PermissionGroup>;

// The 14 groups of this build's services.
[[nodiscard]] PermissionCatalogue build_permission_catalogue();

}  // namespace velmora
