#include "shell/window_state_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

namespace velmora {
namespace {

constexpr std::size_t kFieldCount = 10;
constexpr std::array<std::string_view, kFieldCount> kFieldNames = {
    "width",  "height",    "x",       "y",         "prev_x",
    "prev_y", "maximized", "visible", "decorated", "fullscreen"};

enum class FieldKind { Unsigned32, Signed32, Boolean };

constexpr FieldKind kind_of(std::size_t field) {
  if (field < 2) return FieldKind::Unsigned32;
  if (field < 6) return FieldKind::Signed32;
  return FieldKind::Boolean;
}

std::optional<std::size_t> field_index(std::string_view name) {
  for (std::size_t i = 0; i < kFieldCount; ++i) {
    if (kFieldNames[i] == name) return i;
  }
  return std::nullopt;
}

// Reads the file strictly as it streams past: the first fault stops the parser.
class GeometrySax final : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool null() override { return scalar(Scalar{}); }
  bool boolean(bool value) override {
    return scalar(Scalar{.kind = Scalar::Bool, .boolean = value});
  }
  bool number_integer(number_integer_t value) override {
    return scalar(Scalar{.kind = Scalar::Integer, .integer = value});
  }
  bool number_unsigned(number_unsigned_t value) override {
    return scalar(Scalar{.kind = Scalar::Unsigned, .unsigned_integer = value});
  }
  bool number_float(number_float_t, const string_t&) override { return scalar(Scalar{}); }
  bool string(string_t&) override { return scalar(Scalar{}); }
  bool binary(binary_t&) override { return fail("binary value"); }

  bool start_object(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    switch (state_) {
      case State::Start:
        state_ = State::Labels;
        return true;
      case State::RecordValue:
        state_ = State::RecordObject;
        seen_.fill(false);
        return true;
      case State::FieldValue:
        if (field_) return fail("a record field holds an object");
        skip_depth_ = 1;  // an unknown member: skipped whatever it holds
        state_ = State::RecordObject;
        return true;
      default:
        return fail("an object where a value was expected");
    }
  }

  bool start_array(std::size_t) override {
    if (skip_depth_ > 0) return ++skip_depth_, true;
    switch (state_) {
      case State::RecordValue:
        state_ = State::RecordArray;
        element_ = 0;
        return true;
      case State::FieldValue:
        if (field_) return fail("a record field holds an array");
        skip_depth_ = 1;
        state_ = State::RecordObject;
        return true;
      default:
        return fail("an array where a value was expected");
    }
  }

  bool key(string_t& name) override {
    if (skip_depth_ > 0) return true;
    if (state_ == State::Labels) {
      label_ = std::move(name);
      record_ = SavedGeometry{};
      state_ = State::RecordValue;
      return true;
    }
    // Inside a record object.
    field_ = field_index(name);
    if (field_) {
      if (seen_[*field_]) return fail("field " + std::string(name) + " given twice");
      seen_[*field_] = true;
    }
    state_ = State::FieldValue;
    return true;
  }

  bool end_object() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    if (state_ == State::Labels) {
      state_ = State::Done;
      return true;
    }
    // The end of a record object.
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      if (!seen_[i]) return fail("field " + std::string(kFieldNames[i]) + " missing");
    }
    return finish_record();
  }

  bool end_array() override {
    if (skip_depth_ > 0) return --skip_depth_, true;
    if (element_ != kFieldCount) return fail("a record array without ten values");
    return finish_record();
  }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    return fail(error.what());
  }

  [[nodiscard]] std::expected<GeometryMap, GeometryFileError> result() && {
    if (!error_.empty()) return std::unexpected(GeometryFileError{std::move(error_)});
    if (state_ != State::Done) return std::unexpected(GeometryFileError{"incomplete text"});
    return std::move(records_);
  }

 private:
  enum class State { Start, Labels, RecordValue, RecordObject, FieldValue, RecordArray, Done };

  struct Scalar {
    enum Kind { Other, Bool, Integer, Unsigned } kind = Other;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_integer = 0;
  };

  bool scalar(const Scalar& value) {
    if (skip_depth_ > 0) return true;
    switch (state_) {
      case State::FieldValue:
        state_ = State::RecordObject;
        return field_ ? store(*field_, value) : true;  // unknown members are skipped
      case State::RecordArray:
        if (element_ == kFieldCount) return fail("a record array with more than ten values");
        return store(element_++, value);
      case State::Start:
        return fail("the top level is not an object");
      default:
        return fail("a record is neither an object nor an array");
    }
  }

  bool store(std::size_t field, const Scalar& value) {
    switch (kind_of(field)) {
      case FieldKind::Unsigned32: {
        if (value.kind != Scalar::Unsigned ||
            value.unsigned_integer > std::numeric_limits<std::uint32_t>::max()) {
          return fail(std::string(kFieldNames[field]) + " is not an unsigned 32-bit integer");
        }
        const auto number = static_cast<std::uint32_t>(value.unsigned_integer);
        (field == 0 ? record_.width : record_.height) = number;
        return true;
      }
      case FieldKind::Signed32: {
        std::int64_t number = 0;
        if (value.kind == Scalar::Integer) {
          number = value.integer;
        } else if (value.kind == Scalar::Unsigned &&
                   value.unsigned_integer <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
          number = static_cast<std::int64_t>(value.unsigned_integer);
        } else {
          return fail(std::string(kFieldNames[field]) + " is not a signed 32-bit integer");
        }
        if (number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max()) {
          return fail(std::string(kFieldNames[field]) + " is not a signed 32-bit integer");
        }
        std::array<std::int32_t*, 4> targets = {&record_.x, &record_.y, &record_.prev_x,
                                                &record_.prev_y};
        *targets[field - 2] = static_cast<std::int32_t>(number);
        return true;
      }
      case FieldKind::Boolean: {
        if (value.kind != Scalar::Bool) {
          return fail(std::string(kFieldNames[field]) + " is not true or false");
        }
        std::array<bool*, 4> targets = {&record_.maximized, &record_.visible, &record_.decorated,
                                        &record_.fullscreen};
        *targets[field - 6] = value.boolean;
        return true;
      }
    }
    return false;
  }

  bool finish_record() {
    records_.insert_or_assign(std::move(label_), record_);
    label_.clear();
    state_ = State::Labels;
    return true;
  }

  bool fail(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }

  State state_ = State::Start;
  std::size_t skip_depth_ = 0;
  std::string label_;
  SavedGeometry record_;
  std::array<bool, kFieldCount> seen_{};
  std::optional<std::size_t> field_;
  std::size_t element_ = 0;
  GeometryMap records_;
  std::string error_;
};

std::string json_string(std::string_view text) {
  // Labels are UTF-8 from this program or from a file the parser has checked; replace anything
  // else rather than throw.
  return nlohmann::json(std::string(text))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  return found->pw_dir;
}

struct FdCloser {
  void operator()(const int* fd) const {
    if (*fd >= 0) ::close(*fd);
    delete fd;
  }
};
using UniqueFd = std::unique_ptr<int, FdCloser>;

UniqueFd own_fd(int fd) { return UniqueFd(new int(fd)); }

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string system_error(std::string_view what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// A temporary file is the file's name, this mark, the writing process's id, "-" and a counter.
constexpr std::string_view kTemporaryMark = ".tmp-";

// The id of the process that wrote a temporary file of ours, from its name.
std::optional<pid_t> writer_of(std::string_view name, std::string_view file_name) {
  if (!name.starts_with(file_name)) return std::nullopt;
  name.remove_prefix(file_name.size());
  if (!name.starts_with(kTemporaryMark)) return std::nullopt;
  name.remove_prefix(kTemporaryMark.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) return std::nullopt;
  const auto digits = [](std::string_view text) {
    return text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (!digits(name.substr(0, dash)) || !digits(name.substr(dash + 1)) || dash > 9) {
    return std::nullopt;
  }
  return static_cast<pid_t>(std::stol(std::string(name.substr(0, dash))));
}

// Removes the temporary files that a write interrupted before its rename left beside the file:
// regular files of this user whose writing process no longer runs. A write under way in
// another process keeps its file.
void remove_stale_temporaries(const std::filesystem::path& file) {
  const std::string file_name = file.filename().string();
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    const auto writer = writer_of(name, file_name);
    if (!writer) continue;
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    if (*writer != ::getpid() && (::kill(*writer, 0) == 0 || errno != ESRCH)) continue;
    ::unlink(entry.path().c_str());
  }
}

}  // namespace

std::expected<GeometryMap, GeometryFileError> parse_geometry_file(std::string_view text) {
  // The parser takes a zero byte for the end of the input; what follows one is not white space.
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(GeometryFileError{"a zero byte in the text"});
  }
  GeometrySax sax;
  nlohmann::json::sax_parse(text.begin(), text.end(), &sax, nlohmann::json::input_format_t::json,
                            /*strict=*/true);
  return std::move(sax).result();
}

std::string format_geometry_file(const GeometryMap& records) {
  if (records.empty()) return "{}";
  std::string text;
  text.reserve(128);
  text += '{';
  bool first = true;
  for (const auto& [label, r] : records) {
    text += first ? "\n" : ",\n";
    first = false;
    text += "  " + json_string(label) + ": {\n";
    const auto number = [&](std::string_view name, auto value) {
      text += "    \"" + std::string(name) + "\": " + std::to_string(value) + ",\n";
    };
    const auto boolean = [&](std::string_view name, bool value, std::string_view end) {
      text += "    \"" + std::string(name) + "\": " + (value ? "true" : "false") +
              std::string(end) + "\n";
    };
    number("width", r.width);
    number("height", r.height);
    number("x", r.x);
    number("y", r.y);
    number("prev_x", r.prev_x);
    number("prev_y", r.prev_y);
    boolean("maximized", r.maximized, ",");
    boolean("visible", r.visible, ",");
    boolean("decorated", r.decorated, ",");
    boolean("fullscreen", r.fullscreen, "");
    text += "  }";
  }
  text += "\n}";
  return text;
}

std::optional<std::filesystem::path> window_state_folder(std::string_view identifier) {
  std::filesystem::path config;
  // A relative value is not a valid base folder and is passed over.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    config = xdg;
  } else if (auto home = home_folder()) {
    config = *home / ".config";
  } else {
    return std::nullopt;
  }
  return config / identifier;
}

std::expected<std::string, GeometryReadError> read_geometry_text(
    const std::filesystem::path& file) {
  using Kind = GeometryReadError::Kind;
  // O_NONBLOCK: opening a FIFO or a device must not wait for a writer or a line.
  UniqueFd fd = own_fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (*fd < 0) return std::unexpected(GeometryReadError{Kind::Missing, system_error("open")});
  struct stat info {};
  if (::fstat(*fd, &info) != 0) {
    return std::unexpected(GeometryReadError{Kind::Missing, system_error("stat")});
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(GeometryReadError{Kind::Refused, "not a regular file"});
  }
  const std::string too_large = "larger than " + std::to_string(kGeometryFileLimit) + " bytes";
  if (static_cast<std::uintmax_t>(info.st_size) > kGeometryFileLimit) {
    return std::unexpected(GeometryReadError{Kind::Refused, too_large});
  }
  std::string text;
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t got = ::read(*fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(GeometryReadError{Kind::Missing, system_error("read")});
    }
    if (got == 0) return text;
    // A file that grows while it is read is held to the same limit.
    if (text.size() + static_cast<std::size_t>(got) > kGeometryFileLimit) {
      return std::unexpected(GeometryReadError{Kind::Refused, too_large});
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::expected<void, GeometryFileError> replace_geometry_file(const std::filesystem::path& file,
                                                             std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);  // 0777 before the mask
  if (error) return std::unexpected(GeometryFileError{"create folder: " + error.message()});

  remove_stale_temporaries(file);

  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  UniqueFd fd = own_fd(-1);
  for (int attempt = 0; attempt < 100 && *fd < 0; ++attempt) {
    temporary = file;
    temporary +=
        std::string(kTemporaryMark) + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = own_fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (*fd < 0 && errno != EEXIST) return std::unexpected(GeometryFileError{system_error("open")});
  }
  if (*fd < 0) return std::unexpected(GeometryFileError{"no free temporary name"});

  // An existing file keeps its permission bits.
  struct stat old {};
  bool ok = true;
  std::string failure;
  if (::stat(file.c_str(), &old) == 0 && ::fchmod(*fd, old.st_mode & 07777) != 0) {
    ok = false;
    failure = system_error("chmod");
  }
  if (ok && !write_all(*fd, text)) ok = false, failure = system_error("write");
  if (ok && ::fsync(*fd) != 0) ok = false, failure = system_error("fsync");
  if (ok) {
    const int raw = *fd;
    *fd = -1;
    if (::close(raw) != 0) ok = false, failure = system_error("close");
  }
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
    ok = false;
    failure = system_error("rename");
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return std::unexpected(GeometryFileError{std::move(failure)});
  }
  return {};
}

}  // namespace velmora
