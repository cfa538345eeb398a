// The install task of an accepted update: download, signature check, installation and restart,
// or, on any failure, one warning dialog that says where to get the latest version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/application.h"
#include "updater/http_client.h"
#include "updater/pending_update.h"

namespace velmora {

// Starts install_update with both on the asynchronous run time and returns at once; the task
// is never awaited.
void spawn_install_task(updater::PendingUpdate update, ShellApp app);

// The task. Ends in the application's restart, or, after a failure, reports its cause in one
// line (report_update_failure), lowers update_in_progress, shows the update-failed dialog without
// waiting for it and ends. The dialog names no cause.
void install_update(updater::PendingUpdate update, ShellApp app);

// The headers of the download: the update's own, with Accept "application/octet-stream" added
// when they hold no Accept header.
[[nodiscard]] std::vector<updater::HttpHeader> download_headers(
    std::vector<updater::HttpHeader> headers);

// Reports "velmora: update failed: <stage>: <cause>" as one line to the program's error-line
// sink (report_error_line); `cause` is "<stage>: <cause>", its line breaks become spaces.
void report_update_failure(std::string_view cause);

// Reports "velmora: update check failed: <cause>" the same way: a check that cannot reach the
// server (a start without network) is no failed update.
void report_update_check_failure(std::string_view cause);

// "The update could not be installed. Download the latest version from <web domain>."
[[nodiscard]] std::string update_failed_text();

}  // namespace velmora
