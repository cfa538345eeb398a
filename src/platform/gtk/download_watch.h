// A download followed from its start: the hook chooses or confirms the destination and hears
// how it ended.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>

#include "platform/window.h"

namespace velmora::gtk {

// Main thread. An empty hook lets the download proceed to the proposed destination (the
// downloads folder and the suggested file name).
void watch_download(WebKitDownload* download, DownloadHook hook,
                    std::optional<std::filesystem::path> folder);

}  // namespace velmora::gtk
