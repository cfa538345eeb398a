// The update manifest: the JSON document an update endpoint answers with.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "support/semver.h"
#include "support/url/url.h"
#include "updater/publication_time.h"

namespace velmora::updater {

// The longest version text a manifest may offer (leading "v" characters included).
inline constexpr std::size_t kMaxVersionBytes = 256;

struct UpdatePlatformEntry {
  Url url;
  std::string signature;  // Base64 text of the archive's minisign signature
  friend bool operator==(const UpdatePlatformEntry&, const UpdatePlatformEntry&) = default;
};

using UpdatePlatforms = std::map<std::string, UpdatePlatformEntry, std::less<>>;

struct UpdateManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<PublicationTime> pub_date;
  // Either one entry per platform key, or one flat entry that serves every platform.
  std::variant<UpdatePlatforms, UpdatePlatformEntry> entries;

  // The entry for a platform key, or nullptr when the manifest has none for it.
  [[nodiscard]] const UpdatePlatformEntry* entry_for(std::string_view platform_key) const;
};

// Reads a manifest from JSON text: an object, or an array of exactly six values (version,
// notes, pub_date, platforms, url, signature). Errors carry the reader's message, for example
// "duplicate field `version`" or "the `url` field was not set on the updater response".
[[nodiscard]] std::expected<UpdateManifest, std::string> read_update_manifest(
    std::string_view json);

}  // namespace velmora::updater
