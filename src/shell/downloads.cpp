#include "shell/downloads.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <variant>

#include "platform/posix/program_paths.h"
#include "shell/download_name.h"

namespace velmora {

std::uint64_t last_reveal_time = 0;

namespace {

namespace fs = std::filesystem;

// An entry of any kind is at the path. A dangling symbolic link counts too: a download saved
// there would be written through the link to wherever it points. An error other than "nothing
// there" counts as free, so the search cannot loop for ever on a folder it cannot read.
bool entry_at(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && fs::exists(status);
}

// An entry at the path once symbolic links are followed.
bool file_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error) && !error;
}

// Room kept free in a name: the web view saves into a partial file beside the destination,
// named after it with a suffix (".wkdownload"), and renames it when the download is done.
constexpr std::size_t kPartialFileRoom = 16;

// The longest name a download may get in the folder, in bytes: the folder's own limit (the
// common one where the system does not say) less the partial file's room.
std::size_t name_limit(const fs::path& folder) {
  const std::size_t most = posix::longest_file_name(folder).value_or(kMaxNameBytes);
  return most > kPartialFileRoom * 2 ? most - kPartialFileRoom : most;
}

std::uint64_t whole_seconds(std::chrono::system_clock::time_point now) {
  const auto since_epoch = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
  return since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
}

// The components that decide whether two paths are the same: no empty ones (doubled or trailing
// separators) and no "." except a leading one.
std::vector<fs::path> significant_components(const fs::path& path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : path) {
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

void requested(const ShellApp& app, DownloadRequested& request) {
  const std::optional<fs::path> folder = app->downloads_folder();
  if (!folder) return;
  const std::string name = download_name(request.destination);
  request.destination = pending_downloads().claim(*folder, name);
}

void finished(const ShellApp& app, const DownloadFinished& done, const WallClock& clock) {
  const std::optional<fs::path> path = pending_downloads().finish(done.path);
  if (done.outcome != DownloadOutcome::Succeeded || !path) return;
  const std::uint64_t now = whole_seconds(clock());
  // A clock set back gives a negative difference, which counts as 0.
  const std::uint64_t elapsed = now > last_reveal_time ? now - last_reveal_time : 0;
  if (elapsed < REVEAL_THROTTLE_SECS || !file_at(*path)) return;
  last_reveal_time = now;
  std::error_code error;
  const fs::path resolved = fs::canonical(*path, error);
  if (error) return;
  if (Opener* opener = app->opener()) (void)opener->reveal_file(resolved);
}

}  // namespace

fs::path PendingDownloads::claim(const fs::path& folder, std::string_view name) {
  std::lock_guard lock(mutex_);
  const auto taken = [&](const fs::path& candidate) {
    return entry_at(candidate) || holds(candidate);
  };
  // A name longer than the file system takes would save nothing: it is shortened to fit,
  // keeping its extension and number.
  const NameParts parts = split_extension(name);
  const std::size_t limit = name_limit(folder);
  fs::path chosen = folder / fs::path(numbered_name(parts, std::nullopt, limit));
  if (taken(chosen)) {
    for (std::uint64_t n = 2;; ++n) {
      // "{stem} {n}.{extension}", or "{stem} {n}" for a name without an extension.
      chosen = folder / fs::path(numbered_name(parts, n, limit));
      if (!taken(chosen)) break;
    }
  }
  entries_.push_back(chosen);
  return chosen;
}

std::optional<fs::path> PendingDownloads::finish(const std::optional<fs::path>& path) {
  std::lock_guard lock(mutex_);
  std::optional<fs::path> finished_path = path;
  if (!finished_path && !entries_.empty()) finished_path = entries_.front();
  if (finished_path) {
    std::erase_if(entries_,
                  [&](const fs::path& entry) { return same_path(entry, *finished_path); });
  }
  return finished_path;
}

std::vector<fs::path> PendingDownloads::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool PendingDownloads::holds(const fs::path& path) const {
  return std::ranges::any_of(entries_,
                             [&](const fs::path& entry) { return same_path(entry, path); });
}

PendingDownloads& pending_downloads() {
  static PendingDownloads list;
  return list;
}

bool same_path(const fs::path& a, const fs::path& b) {
  return significant_components(a) == significant_components(b);
}

Decision handle_download(const ShellApp& app, DownloadEvent& event) {
  return handle_download(app, event, [] { return std::chrono::system_clock::now(); });
}

Decision handle_download(const ShellApp& app, DownloadEvent& event, const WallClock& clock) {
  if (auto* request = std::get_if<DownloadRequested>(&event)) {
    requested(app, *request);
  } else {
    finished(app, std::get<DownloadFinished>(event), clock);
  }
  return Decision::Proceed;
}

}  // namespace velmora
