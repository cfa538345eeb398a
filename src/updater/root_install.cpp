#include "updater/root_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/posix/fd.h"
#include "updater/archive_unpack.h"
#include "updater/http_client.h"  // kMaxArchiveBytes
#include "updater/install_folders.h"
#include "updater/install_leftovers.h"
#include "updater/install_location.h"
#include "updater/install_swap.h"

namespace velmora::updater {
namespace {

constexpr std::string_view kBackupName = "current_app";
constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

std::error_code last_error() { return {errno, std::generic_category()}; }

InstallError refused(std::string text) {
  return {InstallErrorKind::NotABundle, std::move(text),
          std::make_error_code(std::errc::operation_not_permitted)};
}

// Owned by us (root) and writable by no one else.
bool ours_alone(const struct stat& info) {
  return info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Copies the user's file (never through a link at its end, only a regular file of at most
// `max_bytes`) into `copy`, a new file in a folder only root can write, and gives the copy's
// bytes as read back from it.
std::expected<std::vector<std::uint8_t>, InstallError> copy_in(const std::filesystem::path& from,
                                                               const std::filesystem::path& copy,
                                                               std::size_t max_bytes) {
  posix::Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return std::unexpected(file_system_error("cannot open", from, last_error()));
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) {
    return std::unexpected(file_system_error("cannot read", from, last_error()));
  }
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(
        file_system_error("cannot copy", from, std::make_error_code(std::errc::invalid_argument)));
  }
  posix::Fd out(::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out.valid()) return std::unexpected(file_system_error("cannot create", copy, last_error()));
  std::array<std::uint8_t, 64 * 1024> buffer{};
  std::size_t total = 0;
  while (true) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(file_system_error("cannot read", from, last_error()));
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
    if (total > max_bytes) {
      return std::unexpected(
          file_system_error("cannot copy", from, std::make_error_code(std::errc::file_too_large)));
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w =
          ::write(out.get(), buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return std::unexpected(file_system_error("cannot write", copy, last_error()));
      done += w;
    }
  }
  // From here on only the copy is read.
  std::vector<std::uint8_t> bytes(total);
  for (std::size_t done = 0; done < total;) {
    const ssize_t n =
        ::pread(out.get(), bytes.data() + done, total - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(file_system_error("cannot read", copy, last_error()));
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

// Everything below `folder` (and the folder) made root's, with no group or other write and no
// set-user-ID or set-group-ID bit. Links are changed themselves, never what they point at.
std::expected<void, InstallError> own_and_seal(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::filesystem::path> paths = {folder};
  for (std::filesystem::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    paths.push_back(it->path());
  }
  if (error) return std::unexpected(file_system_error("cannot list", folder, error));
  for (const auto& path : paths) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || ::lchown(path.c_str(), 0, 0) != 0) {
      return std::unexpected(file_system_error("cannot make root's", path, last_error()));
    }
    if (S_ISLNK(info.st_mode)) continue;
    const mode_t mode = path == folder ? 0755 : (info.st_mode & 0755);
    if (::chmod(path.c_str(), mode) != 0) {
      return std::unexpected(
          file_system_error("cannot set the permissions of", path, last_error()));
    }
  }
  return {};
}

std::expected<void, InstallError> check_place(const std::filesystem::path& location,
                                              const std::filesystem::path& own_folder) {
  if (auto checked = check_install_location(location); !checked) return checked;
  std::error_code error;
  const auto resolved = std::filesystem::canonical(location, error);
  const auto own = std::filesystem::canonical(own_folder, error);
  if (error || resolved != own || resolved != location) {
    return std::unexpected(refused("the install location `" + location.string() +
                                   "` is not the installer's own folder"));
  }
  for (const auto& folder : {location, location.parent_path()}) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) {
      return std::unexpected(file_system_error("cannot read", folder, last_error()));
    }
    if (!S_ISDIR(info.st_mode) || !ours_alone(info)) {
      return std::unexpected(
          refused("`" + folder.string() + "` may be changed by others than the administrator"));
    }
  }
  return {};
}

}  // namespace

std::expected<void, InstallError> install_as_root(const PrivilegedInstall& request,
                                                  const std::filesystem::path& own_folder,
                                                  const RootInstallKey& key,
                                                  InstallSystem& system) {
  auto location = request.install_location.lexically_normal();
  if (!location.has_filename()) location = location.parent_path();  // "a/b/" is "a/b"
  if (!location.is_absolute()) {
    return std::unexpected(
        refused("the install location `" + location.string() + "` is not an absolute path"));
  }
  if (auto checked = check_place(location, own_folder); !checked) return checked;
  const auto base = location.parent_path();
  const std::array<std::filesystem::path, 1> places = {base};
  (void)sweep_leftovers(places);

  // The working folders are root's, mode 0700, beside the install location (the same file
  // system, so the swap is a rename) in a folder that only root can write.
  auto work = TempFolder::create(base, kBackupPrefix);
  if (!work) return std::unexpected(work.error());
  auto extraction = TempFolder::create(base, kExtractionPrefix);
  if (!extraction) return std::unexpected(extraction.error());

  auto archive = copy_in(request.archive_file, work->path() / "update.tar.gz", kMaxArchiveBytes);
  if (!archive) return std::unexpected(archive.error());
  auto signature =
      copy_in(request.signature_file, work->path() / "update.minisig", kMaxSignatureBytes);
  if (!signature) return std::unexpected(signature.error());
  const std::string signature_text(signature->begin(), signature->end());

  const VerifyInput input{.archive = *archive,
                          .signature = signature_text,
                          .public_key = key.public_key,
                          .offered_version = request.version,
                          .signed_version = key.signed_version};
  if (auto verified = verify_update(input); !verified) {
    return std::unexpected(
        InstallError{InstallErrorKind::Signature, "signature check: " + verified.error().message});
  }
  if (auto unpacked = unpack_archive(*archive, extraction->path()); !unpacked) return unpacked;
  if (!has_bundle_mark(extraction->path())) {
    return std::unexpected(InstallError{
        InstallErrorKind::Archive,
        "the update archive holds no bundle mark `" + std::string(kBundleMarkName) + "`"});
  }
  if (auto sealed = own_and_seal(extraction->path()); !sealed) return sealed;
  if (auto swapped =
          swap_into_place(system, extraction->path(), location, work->path() / kBackupName, *work);
      !swapped) {
    return swapped;
  }
  (void)::utimensat(AT_FDCWD, location.c_str(), nullptr, 0);  // as touch does
  return {};
}

}  // namespace velmora::updater
