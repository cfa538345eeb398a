#include "platform/gtk/download_proposal.h"

#include <string>
#include <system_error>

namespace velmora::gtk {
namespace {

namespace fs = std::filesystem;

bool entry_at(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error)) && !error;
}

// The last non-empty part between separators; "download" when that names no file.
std::string file_name_of(std::string_view suggested) {
  while (suggested.ends_with('/')) suggested.remove_suffix(1);
  const std::size_t slash = suggested.rfind('/');
  if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
  if (suggested.empty() || suggested == "." || suggested == "..") return "download";
  return std::string(suggested);
}

}  // namespace

fs::path propose_destination(const fs::path& folder, std::string_view suggested) {
  const std::string name = file_name_of(suggested);
  fs::path candidate = folder / name;
  const std::size_t dot = name.find('.');
  const std::string front = name.substr(0, dot);
  const std::string rest = dot == std::string::npos ? std::string() : name.substr(dot);
  // An unreadable folder reads as empty, so the search ends.
  for (unsigned long n = 1; entry_at(candidate); ++n) {
    candidate = folder / (front + " (" + std::to_string(n) + ")" + rest);
  }
  return candidate;
}

}  // namespace velmora::gtk
