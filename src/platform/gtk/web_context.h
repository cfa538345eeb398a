// The web context every window shares, with the persistent data store: a user who signed in
// stays signed in across restarts and updates.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string_view>

namespace velmora::gtk {

struct DataStoreFolders {
  std::filesystem::path data;   // cookies, local storage, IndexedDB
  std::filesystem::path cache;  // the engine's caches
};

// $XDG_DATA_HOME/<name> and $XDG_CACHE_HOME/<name> (GLib's defaults when unset).
[[nodiscard]] DataStoreFolders data_store_folders(std::string_view name);

// A new web context on the folders' data store, cookies kept in an SQLite file among the data.
// The caller owns the returned context.
[[nodiscard]] WebKitWebContext* make_persistent_web_context(const DataStoreFolders& folders);

}  // namespace velmora::gtk
