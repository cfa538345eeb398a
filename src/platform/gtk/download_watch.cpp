#include "platform/gtk/download_watch.h"

#include "platform/gtk/download_proposal.h"
#include "platform/gtk/gobject_ptr.h"
#include "platform/gtk/message_dialog.h"

namespace velmora::gtk {
namespace {

struct Watch {
  DownloadHook hook;
  std::optional<std::filesystem::path> folder;
  // The hook saw Requested and let the download go on: only then does it hear Finished, so a
  // download it never saw cannot take another download's place in the list under way.
  bool requested = false;
  bool failed = false;
};

std::optional<Url> download_url(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return std::nullopt;
  auto url = Url::parse(uri);
  return url ? std::optional<Url>(*url) : std::nullopt;
}

// The Downloads folder, or the current working folder when no home folder is known.
std::filesystem::path folder_of(const Watch& watch) {
  if (watch.folder) return *watch.folder;
  GCharPtr current(g_get_current_dir());
  return current.get();
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  auto url = download_url(download);
  if (!url) {  // an address the URL parser cannot read is refused without asking the hook
    webkit_download_cancel(download);
    return TRUE;
  }
  DownloadEvent event = DownloadRequested{
      std::move(*url),
      propose_destination(folder_of(*watch), suggested != nullptr ? suggested : "")};
  if (watch->hook) {
    if (watch->hook(event) == Decision::Cancel) {
      webkit_download_cancel(download);
      return TRUE;
    }
    watch->requested = true;
  }
  std::error_code error;
  const auto destination =
      std::filesystem::absolute(std::get<DownloadRequested>(event).destination, error);
  GCharPtr uri(error ? nullptr : g_filename_to_uri(destination.c_str(), nullptr, nullptr));
  if (!uri) {  // no file URI for this path: nowhere to save it
    webkit_download_cancel(download);
    return TRUE;
  }
  // The web view does not make missing folders; a home folder without its Downloads folder
  // would otherwise fail every download.
  (void)g_mkdir_with_parents(destination.parent_path().c_str(), 0755);
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

// A download the web view could not write is told to the user: otherwise it would simply be
// missing. A cancelled one, or one the network broke off, is not a saving failure.
void on_failed(WebKitDownload* download, GError* error, gpointer data) {
  static_cast<Watch*>(data)->failed = true;
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) return;
  std::string name;
  if (const char* destination = webkit_download_get_destination(download)) {
    GCharPtr local(g_filename_from_uri(destination, nullptr, nullptr));
    GCharPtr base(local ? g_path_get_basename(local.get()) : nullptr);
    GCharPtr shown(base ? g_filename_display_name(base.get()) : nullptr);
    if (shown) name = shown.get();
  }
  MessageDialog message;
  const char* application = g_get_application_name();
  message.title = application != nullptr ? application : "";
  message.kind = DialogKind::Warning;
  message.text = name.empty() ? "A download could not be saved."
                              : "The download \u201c" + name + "\u201d could not be saved.";
  present_message_dialog(message, {});
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (!watch->hook || !watch->requested) return;
  auto url = download_url(download);
  if (!url) return;
  std::optional<std::filesystem::path> path;
  if (const char* destination = webkit_download_get_destination(download)) {
    GCharPtr local(g_filename_from_uri(destination, nullptr, nullptr));
    if (local) path = local.get();
  }
  DownloadEvent event =
      DownloadFinished{std::move(*url), std::move(path),
                       watch->failed ? DownloadOutcome::Failed : DownloadOutcome::Succeeded};
  (void)watch->hook(event);
}

}  // namespace

void watch_download(WebKitDownload* download, DownloadHook hook,
                    std::optional<std::filesystem::path> folder) {
  auto* watch = new Watch{std::move(hook), std::move(folder)};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), watch);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), watch);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), watch);
  g_object_weak_ref(
      G_OBJECT(download), [](gpointer data, GObject*) { delete static_cast<Watch*>(data); }, watch);
}

}  // namespace velmora::gtk
