#include "updater/archive_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::updater {
namespace {

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};
using ReadArchive = std::unique_ptr<archive, ReadDeleter>;
using WriteArchive = std::unique_ptr<archive, WriteDeleter>;

// libarchive's own refusals on top of ours: no "..", and nothing written through a symbolic
// link. Absolute paths are refused on the entry's own path (the destinations are absolute).
constexpr int kWriteFlags = ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME |
                            ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

InstallError archive_error(std::string text) {
  return {InstallErrorKind::Archive, std::move(text)};
}

std::string reader_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

// The writer's text with the system's cause ("Write failed: No space left on device") when the
// writer's own text does not give it.
std::string writer_text(archive* a) {
  std::string text = reader_text(a);
  const int code = archive_errno(a);
  if (code > 0) {
    const std::string cause = std::strerror(code);
    if (text.find(cause) == std::string::npos) text += ": " + cause;
  }
  return text;
}

InstallError unpack_error(std::string_view entry, const std::filesystem::path& destination,
                          std::string_view why) {
  return archive_error("failed to unpack `" + std::string(entry) + "` into `" +
                       destination.string() + "`: " + std::string(why));
}

std::string too_big(std::uint64_t max_bytes) {
  return "the update archive unpacks to more than " + std::to_string(max_bytes) + " bytes";
}

std::expected<void, InstallError> copy_data(archive* reader, archive* writer,
                                            std::string_view entry,
                                            const std::filesystem::path& destination,
                                            std::uint64_t& written, std::uint64_t max_bytes) {
  while (true) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    const int r = archive_read_data_block(reader, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    if (r != ARCHIVE_OK)
      return std::unexpected(unpack_error(entry, destination, reader_text(reader)));
    if (size > max_bytes - written) {
      return std::unexpected(unpack_error(entry, destination, too_big(max_bytes)));
    }
    written += size;
    // Block-wise with offsets, so that sparse files keep their holes.
    if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
      return std::unexpected(unpack_error(entry, destination, writer_text(writer)));
    }
  }
}

bool supported_type(archive_entry* entry) {
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
    case AE_IFLNK:
      return true;
    default:
      return archive_entry_hardlink(entry) != nullptr;
  }
}

}  // namespace

std::optional<std::filesystem::path> path_below_bundle(std::string_view entry_path) {
  if (entry_path.starts_with('/')) return std::nullopt;
  std::filesystem::path rest;
  bool first = true;
  std::size_t start = 0;
  while (start <= entry_path.size()) {
    std::size_t end = entry_path.find('/', start);
    if (end == std::string_view::npos) end = entry_path.size();
    const std::string_view part = entry_path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || (part == "." && !first)) continue;
    if (part == "..") return std::nullopt;  // also as the first component
    if (first) {      // a leading "." counts as the first component, as in "./Contents/..."
      first = false;  // the bundle folder's own name plays no part
      continue;
    }
    rest /= std::string(part);
  }
  return rest;
}

std::expected<void, InstallError> unpack_archive(std::span<const std::uint8_t> bytes,
                                                 const std::filesystem::path& destination,
                                                 const UnpackLimits& limits) {
  ReadArchive reader(archive_read_new());
  WriteArchive writer(archive_write_disk_new());
  if (!reader || !writer) return std::unexpected(archive_error("cannot start the archive reader"));
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());  // ustar, pax, GNU long names and sparse files
  archive_write_disk_set_options(writer.get(), kWriteFlags);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    return std::unexpected(
        archive_error("cannot read the update archive: " + reader_text(reader.get())));
  }

  bool checked_compression = false;
  std::uint64_t written = 0;
  std::uint64_t entries = 0;
  while (true) {
    archive_entry* entry = nullptr;
    const int r = archive_read_next_header(reader.get(), &entry);
    if (!checked_compression) {
      checked_compression = true;
      if (archive_filter_code(reader.get(), 0) != ARCHIVE_FILTER_GZIP) {
        return std::unexpected(archive_error("the update archive is not gzip-compressed"));
      }
    }
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      return std::unexpected(
          archive_error("cannot read the update archive: " + reader_text(reader.get())));
    }
    if (++entries > limits.max_entries) {
      return std::unexpected(archive_error("the update archive holds more than " +
                                           std::to_string(limits.max_entries) + " entries"));
    }
    const char* raw_name = archive_entry_pathname(entry);
    const std::string name = raw_name != nullptr ? raw_name : "";
    const auto rest = path_below_bundle(name);
    const auto target = rest && !rest->empty() ? destination / *rest : destination;
    if (raw_name == nullptr || !rest) {
      return std::unexpected(
          unpack_error(name, target, "the entry's path leaves the bundle folder"));
    }
    if (!supported_type(entry)) {
      return std::unexpected(unpack_error(name, target, "the entry is not a file, folder or link"));
    }
    if (rest->empty()) {
      if (archive_entry_filetype(entry) == AE_IFDIR) continue;  // the bundle folder itself
      return std::unexpected(unpack_error(name, target, "the entry is not inside a bundle folder"));
    }
    if (const char* link = archive_entry_hardlink(entry)) {
      const auto link_rest = path_below_bundle(link);
      if (!link_rest || link_rest->empty()) {
        return std::unexpected(
            unpack_error(name, target, "the hard link's target lies outside the bundle folder"));
      }
      archive_entry_set_hardlink(entry, (destination / *link_rest).c_str());
    }
    archive_entry_set_pathname(entry, target.c_str());
    // Read and execute bits stay; no one but the owner may write, whoever installs the update,
    // and no set-user-ID or set-group-ID bit survives.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    // A declared size past the bound fails before anything of it is written.
    if (const auto size = archive_entry_size(entry);
        size > 0 && static_cast<std::uint64_t>(size) > limits.max_bytes - written) {
      return std::unexpected(unpack_error(name, target, too_big(limits.max_bytes)));
    }

    // Missing parent folders are made with 0777 before the file-creation mask.
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) {
      return std::unexpected(unpack_error(name, target, writer_text(writer.get())));
    }
    if (archive_entry_size(entry) > 0) {
      if (auto copied =
              copy_data(reader.get(), writer.get(), name, target, written, limits.max_bytes);
          !copied) {
        return copied;
      }
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
      return std::unexpected(unpack_error(name, target, writer_text(writer.get())));
    }
  }
  // Folder permissions and times are applied at the end, once their contents are written.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) {
    return std::unexpected(
        archive_error("cannot finish unpacking the update archive: " + writer_text(writer.get())));
  }
  return {};
}

}  // namespace velmora::updater
