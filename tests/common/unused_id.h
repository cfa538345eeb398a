// Another user for the tests that need one, without adding one to the system: an id that no
// passwd or group entry names, used as both user and group id. Files it owns are made inside
// the tests' own folders and go with them; processes take it with
// "setpriv --reuid=<id> --regid=<id> --clear-groups".
#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>

#include <optional>

namespace velmora::testing {

[[nodiscard]] inline std::optional<uid_t> unused_id() {
  // Below nobody (65534) and above the ids useradd hands out.
  for (uid_t id = 64000; id < 65000; ++id) {
    if (::getpwuid(id) == nullptr && ::getgrgid(static_cast<gid_t>(id)) == nullptr) return id;
  }
  return std::nullopt;
}

}  // namespace velmora::testing
