#include "platform/gtk/web_context.h"

#include <glib/gstdio.h>

#include <string>

#include "platform/gtk/gobject_ptr.h"
#include "platform/posix/user_folders.h"

namespace velmora::gtk {

DataStoreFolders data_store_folders(std::string_view name) {
  const std::string folder(name);
  // Without a home folder the store lives in the temporary folder for this run.
  const auto temporary = std::filesystem::temp_directory_path();
  return {posix::data_folder().value_or(temporary) / folder,
          posix::cache_folder().value_or(temporary) / folder};
}

WebKitWebContext* make_persistent_web_context(const DataStoreFolders& folders) {
  // The cookie file's folder must exist before the engine opens the file; private to the user.
  (void)g_mkdir_with_parents(folders.data.c_str(), 0700);
  // The web cache too, before the engine makes it; a folder left 0755 by an earlier build is
  // made private as well, which hides what the engine keeps below it.
  (void)g_mkdir_with_parents(folders.cache.c_str(), 0700);
  (void)g_chmod(folders.cache.c_str(), 0700);
  GObjectPtr<WebKitWebsiteDataManager> data(
      webkit_website_data_manager_new("base-data-directory", folders.data.c_str(),
                                      "base-cache-directory", folders.cache.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  // Without a file of its own the cookie store lives in memory and sessions end at exit.
  const std::string cookies = (folders.data / "cookies.sqlite").string();
  webkit_cookie_manager_set_persistent_storage(webkit_web_context_get_cookie_manager(context),
                                               cookies.c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return context;
}

}  // namespace velmora::gtk
