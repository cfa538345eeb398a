#include "platform/posix/whole_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "platform/posix/fd.h"
#include "platform/posix/fd_io.h"

namespace velmora::posix {
namespace {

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

std::expected<std::string, ReadFileError> read_whole_file(const std::filesystem::path& file,
                                                          std::size_t limit) {
  using Kind = ReadFileError::Kind;
  // O_NONBLOCK: opening a FIFO or a device must not wait for a writer or a line.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return std::unexpected(ReadFileError{Kind::Missing, system_error("open")});
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return std::unexpected(ReadFileError{Kind::Missing, system_error("stat")});
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(ReadFileError{Kind::Refused, "not a regular file"});
  }
  const std::string too_large = "larger than " + std::to_string(limit) + " bytes";
  if (static_cast<std::uintmax_t>(info.st_size) > limit) {
    return std::unexpected(ReadFileError{Kind::Refused, too_large});
  }
  std::string text;
  std::array<char, 8192> buffer;
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(ReadFileError{Kind::Missing, system_error("read")});
    }
    if (got == 0) return text;
    // A file that grows while it is read is held to the same limit.
    if (text.size() + static_cast<std::size_t>(got) > limit) {
      return std::unexpected(ReadFileError{Kind::Refused, too_large});
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

std::expected<void, WriteFileError> replace_file(const std::filesystem::path& file,
                                                 std::string_view text) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);  // 0777 before the mask
  if (error) return std::unexpected(WriteFileError{"create folder: " + error.message()});

  remove_stale_temporaries(file);

  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  Fd fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    temporary = file;
    temporary +=
        std::string(kTemporaryMark) + std::to_string(getpid()) + "-" + std::to_string(counter++);
    fd = Fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid() && errno != EEXIST)
      return std::unexpected(WriteFileError{system_error("open")});
  }
  if (!fd.valid()) return std::unexpected(WriteFileError{"no free temporary name"});

  // An existing file keeps its permission bits.
  struct stat old {};
  bool ok = true;
  std::string failure;
  if (::stat(file.c_str(), &old) == 0 && ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    ok = false;
    failure = system_error("chmod");
  }
  if (ok) {
    if (auto written = write_all(fd.get(), text); !written) {
      ok = false;
      failure = "write: " + written.error().message();
    }
  }
  if (ok && ::fsync(fd.get()) != 0) ok = false, failure = system_error("fsync");
  if (ok) {
    if (fd.close() != 0) ok = false, failure = system_error("close");
  }
  if (ok && ::rename(temporary.c_str(), file.c_str()) != 0) {
    ok = false;
    failure = system_error("rename");
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return std::unexpected(WriteFileError{std::move(failure)});
  }
  return {};
}

}  // namespace velmora::posix
