// The window-state file: the geometry saved for every window label, its JSON text, where it
// lives and how it is read and replaced.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Which properties of a window are captured and restored.
enum class GeometryFlags : std::uint32_t {
  Size = 0x01,
  Position = 0x02,
  Maximized = 0x04,
  Visible = 0x08,
  Decorations = 0x10,
  Fullscreen = 0x20,
};

[[nodiscard]] constexpr GeometryFlags operator|(GeometryFlags a, GeometryFlags b) {
  return static_cast<GeometryFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
[[nodiscard]] constexpr bool has_flag(GeometryFlags set, GeometryFlags flag) {
  return (static_cast<std::uint32_t>(set) & static_cast<std::uint32_t>(flag)) != 0;
}

// Size, position, maximized, visible and full screen; decorations are carried, not applied.
inline constexpr GeometryFlags WINDOW_STATE_FLAGS =
    GeometryFlags::Size | GeometryFlags::Position | GeometryFlags::Maximized |
    GeometryFlags::Visible | GeometryFlags::Fullscreen;
static_assert(static_cast<std::uint32_t>(WINDOW_STATE_FLAGS) == 47);

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

// The record of one window label, in the file's field order. Physical pixels; x and y are the
// frame's top-left corner, prev_x and prev_y the values they had before the latest move.
struct SavedGeometry {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t prev_x = 0;
  std::int32_t prev_y = 0;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  friend bool operator==(const SavedGeometry&, const SavedGeometry&) = default;
};

// A record equal to this one counts as no record when a window is restored.
inline constexpr SavedGeometry DEFAULT_WINDOW_STATE{};

using GeometryMap = std::map<std::string, SavedGeometry, std::less<>>;

// Why a file's text was refused (the reader drops it, tests look at it), or why a save failed:
// Write when writing the file itself failed (the message names the step and the system's
// error).
struct GeometryFileError {
  std::string message;
  enum class Kind { Other, Write } kind = Kind::Other;
};

// Reads the file's text. The whole text is refused on the first fault: a top level that is not
// an object, a record that is neither an object of the ten fields (each once, extra members
// skipped) nor an array of exactly ten values, a value of the wrong kind or range (fractions and
// exponents included), or anything but white space after the object. A label named twice keeps
// its last record.
[[nodiscard]] std::expected<GeometryMap, GeometryFileError> parse_geometry_file(
    std::string_view text);

// The file's text: two-space indentation, one twelve-line entry per label, no final line break;
// an empty map is "{}".
[[nodiscard]] std::string format_geometry_file(const GeometryMap& records);

// Where the file lives: $XDG_CONFIG_HOME/<identifier>/, $XDG_CONFIG_HOME defaulting to
// $HOME/.config and $HOME to the user database's home of the real user. Nothing when no home
// folder is known.
[[nodiscard]] std::optional<std::filesystem::path> window_state_folder(std::string_view identifier);

// The largest file that is read; anything larger is no saved state.
inline constexpr std::size_t kGeometryFileLimit = 1024 * 1024;

struct GeometryReadError {
  // Missing: no file, or one that cannot be opened; nothing to tell. Refused: something is
  // there that is not a window-state file (not a regular file, or larger than the limit).
  enum class Kind { Missing, Refused } kind;
  std::string message;
};

// The file's whole text, read through an 8 KiB buffer. Only a regular file of at most
// kGeometryFileLimit bytes is read; the file is opened so that a FIFO or a device cannot block.
[[nodiscard]] std::expected<std::string, GeometryReadError> read_geometry_text(
    const std::filesystem::path& file);

// Creates the folder with its missing parents (0777 before the file-creation mask) and replaces
// the file with text: written whole to a new file beside it (0666 before the mask, or the old
// file's permission bits), then renamed into place, so a failure leaves the old file as it was.
// Temporary files that an earlier write left behind (its process has ended) are removed first.
[[nodiscard]] std::expected<void, GeometryFileError> replace_geometry_file(
    const std::filesystem::path& file, std::string_view text);

}  // namespace velmora
