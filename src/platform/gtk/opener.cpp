/*
 * Opens an address with the user's default handler through GIO, or shows a file in the file
 * manager. reveal_file first asks a file manager over the session bus to show the file's URI
 * selected. If the bus or the call fails, it opens the file's parent folder through
 * open_with_default_handler instead.
 */
#include "platform/gtk/opener.h"

#include <gio/gio.h>

#include "platform/gtk/frame_setting.h"
#include "platform/gtk/gobject_ptr.h"

namespace velmora::gtk {
namespace {

constexpr int kShowItemsTimeoutMs = 5000;

// A null error yields a fixed text, so the caller always gets a message.
std::string message_of(const GErrorPtr& error) { return error ? error->message : "unknown error"; }

}  // namespace

std::expected<void, std::string> open_with_default_handler(const std::string& address) {
  GError* raw = nullptr;
  // GIO starts the handler directly with the address as one argument; no shell is involved.
  const auto context = user_launch_context();
  if (!g_app_info_launch_default_for_uri(address.c_str(), context.get(), &raw)) {
    return std::unexpected(message_of(GErrorPtr(raw)));
  }
  return {};
}

std::expected<void, std::string> reveal_file(const std::string& path) {
  GObjectPtr<GFile> file(g_file_new_for_path(path.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));

  GError* raw = nullptr;
  GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
  GErrorPtr error(raw);
  if (bus) {
    const gchar* uris[] = {uri.get(), nullptr};
    // GLib requires a GError out-argument to be null on entry; the bus error already sits in
    // error.
    raw = nullptr;
    GVariantPtr result(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, kShowItemsTimeoutMs, nullptr, &raw));
    // Frees any bus error and keeps the call's own error in its place.
    error.reset(raw);
    if (result) return {};
  }
  GObjectPtr<GFile> folder(g_file_get_parent(file.get()));
  // The root folder has no parent.
  if (!folder) return std::unexpected("the file has no containing folder");
  GCharPtr folder_uri(g_file_get_uri(folder.get()));
  return open_with_default_handler(folder_uri.get());
}

}  // namespace velmora::gtk
