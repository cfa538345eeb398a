#include "platform/gtk/download_watch.h"

#include "platform/gtk/gobject_ptr.h"

namespace velmora::gtk {
namespace {

struct Watch {
  DownloadHook hook;
  std::optional<std::filesystem::path> folder;
  bool failed = false;
};

std::optional<Url> download_url(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  if (uri == nullptr) return std::nullopt;
  auto url = Url::parse(uri);
  return url ? std::optional<Url>(*url) : std::nullopt;
}

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  // Only the last component of the page's suggestion is used: it names a file, never a path.
  GCharPtr base(
      g_path_get_basename(suggested != nullptr && *suggested != '\0' ? suggested : "download"));
  std::string name = base.get();
  if (name == "." || name == ".." || name == "/") name = "download";
  const std::filesystem::path folder = watch->folder.value_or(g_get_tmp_dir());
  DownloadEvent event = DownloadRequested{
      download_url(download).value_or(Url::parse("about:blank").value()), folder / name};
  if (watch->hook && watch->hook(event) == Decision::Cancel) {
    webkit_download_cancel(download);
    return TRUE;
  }
  const auto& chosen = std::get<DownloadRequested>(event).destination;
  GObjectPtr<GFile> file(g_file_new_for_path(chosen.c_str()));
  GCharPtr uri(g_file_get_uri(file.get()));
  webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) {
  static_cast<Watch*>(data)->failed = true;
}

void on_finished(WebKitDownload* download, gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (!watch->hook) return;
  std::optional<std::filesystem::path> path;
  if (const char* destination = webkit_download_get_destination(download)) {
    GObjectPtr<GFile> file(g_file_new_for_uri(destination));
    GCharPtr local(g_file_get_path(file.get()));
    if (local) path = local.get();
  }
  DownloadEvent event =
      DownloadFinished{download_url(download).value_or(Url::parse("about:blank").value()), path,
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
