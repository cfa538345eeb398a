// The download hook of every portal window: each download is saved in the user's Downloads
// folder under a name that is neither on disk nor promised to another download under way, and
// a finished download is shown in the file manager, at most once every 30 seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/application.h"

namespace velmora {

// The least number of seconds between two reveals.
inline constexpr std::uint64_t REVEAL_THROTTLE_SECS = 30;

// The destinations given to downloads that have not been reported finished, oldest first, shared
// by all windows. Its lock is held for a whole name search, so no two downloads get one name.
class PendingDownloads {
 public:
  // Chooses the first free name in folder for name ("name", then "stem 2.ext", "stem 3.ext", ...)
  // and adds it at the end of the list.
  [[nodiscard]] std::filesystem::path claim(const std::filesystem::path& folder,
                                            std::string_view name);
  // The finished path: path when given, else the oldest entry; every entry that is the same path
  // leaves the list. Nothing when no path is given and the list is empty.
  std::optional<std::filesystem::path> finish(const std::optional<std::filesystem::path>& path);
  [[nodiscard]] std::vector<std::filesystem::path> entries() const;

 private:
  [[nodiscard]] bool holds(const std::filesystem::path& path) const;  // lock held
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> entries_;
};

// The process-wide list.
[[nodiscard]] PendingDownloads& pending_downloads();

// Whole seconds since the UNIX epoch of the last reveal; 0 at start. Main thread only.
extern std::uint64_t last_reveal_time;

// The wall clock the reveal throttle reads; tests give their own.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// The download hook. Requested: sets the destination to a free name in the Downloads folder
// (the proposal stands when there is none). Finished: releases the download's name and reveals
// the file when it succeeded. Always Proceed. Main thread.
[[nodiscard]] Decision handle_download(const ShellApp& app, DownloadEvent& event);
[[nodiscard]] Decision handle_download(const ShellApp& app, DownloadEvent& event,
                                       const WallClock& clock);

// Whether two paths have the same components (doubled separators, a trailing separator and
// inner "." components do not count).
[[nodiscard]] bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velmora
