#include "updater/root_install.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <vector>

#include "updater/archive_unpack.h"
#include "updater/http_client.h"  // kMaxArchiveBytes
#include "updater/install_folders.h"
#include "updater/install_input.h"
#include "updater/install_leftovers.h"
#include "updater/install_location.h"
#include "updater/install_swap.h"
#include "updater/install_system.h"
#include "updater/install_way.h"
#include "updater/update_verify.h"

namespace velmora::updater {
namespace {

InstallError refused(std::string text) {
  return {InstallErrorKind::Signature, std::move(text),
          std::make_error_code(std::errc::operation_not_permitted)};
}

// The verification's outcome as a class: its own texts may quote the signature or the version
// the caller sent.
std::string_view verify_failure_text(VerifyErrorKind kind) {
  switch (kind) {
    case VerifyErrorKind::Base64:
    case VerifyErrorKind::NotUtf8:
    case VerifyErrorKind::InvalidEncoding:
      return "the signature is malformed";
    case VerifyErrorKind::UnsupportedAlgorithm:
      return "the signature's algorithm is not supported";
    case VerifyErrorKind::KeyMismatch:
      return "the signature was made with another key";
    case VerifyErrorKind::SignatureInvalid:
      return "the signature does not verify";
    case VerifyErrorKind::SignedVersionMismatch:
      return "the signed version is not the offered version";
    case VerifyErrorKind::SignedVersionMissing:
      return "the signature names no version";
  }
  return "the signature was refused";
}

// Verified against the built-in key, with a signed version that is newer than the installer's.
std::expected<void, InstallError> check_release(const InstallInput& input,
                                                std::string_view offered_version,
                                                const RootInstallKey& key) {
  const VerifyInput verify{.archive = input.archive,
                           .signature = input.signature,
                           .public_key = key.public_key,
                           .offered_version = offered_version,
                           .signed_version = SignedVersionRule::Required};
  if (auto verified = verify_update(verify); !verified) {
    return std::unexpected(
        refused("signature check: " + std::string(verify_failure_text(verified.error().kind))));
  }
  const auto signed_text = signed_version_of(input.signature);
  if (!signed_text)
    return std::unexpected(refused("signature check: the signature names no version"));
  std::string_view text = *signed_text;
  while (text.starts_with('v')) text.remove_prefix(1);
  const auto signed_version = SemVer::parse(text);
  if (!signed_version) {
    return std::unexpected(refused("signature check: the signed version is not a version"));
  }
  if (!(*signed_version > key.own_version)) {
    return std::unexpected(refused("signature check: the signed version is not newer than " +
                                   key.own_version.to_string()));
  }
  return {};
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
      return std::unexpected(file_system_error("cannot make root's", path, last_system_error()));
    }
    if (S_ISLNK(info.st_mode)) continue;
    const mode_t mode = path == folder ? 0755 : (info.st_mode & 0755);
    if (::chmod(path.c_str(), mode) != 0) {
      return std::unexpected(
          file_system_error("cannot set the permissions of", path, last_system_error()));
    }
  }
  return {};
}

// The swap's renames, relative to the checked folder that holds the program's folder wherever
// both paths lie in it: nothing on the way there is looked up again.
class AnchoredSystem final : public InstallSystem {
 public:
  AnchoredSystem(int base_fd, std::filesystem::path base)
      : base_fd_(base_fd), base_(std::move(base)) {}

  std::error_code exchange(const std::filesystem::path& a,
                           const std::filesystem::path& b) override {
    return rename_at(a, b, RENAME_EXCHANGE);
  }
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to,
                         Replace replace) override {
    const unsigned flags = replace == Replace::Never ? RENAME_NOREPLACE : 0;
    auto error = rename_at(from, to, flags);
    // File systems without RENAME_NOREPLACE: the swap has checked that nothing is there.
    if (error.value() == EINVAL && flags != 0) error = rename_at(from, to, 0);
    return error;
  }
  std::expected<void, std::string> run_privileged(const PrivilegedInstall&) override {
    return std::unexpected("the installer runs as root already");
  }

 private:
  // The directory descriptor and the name to use for `path`.
  std::pair<int, std::filesystem::path> anchor(const std::filesystem::path& path) const {
    const auto relative = path.lexically_relative(base_);
    if (!relative.empty() && *relative.begin() != ".." && relative != ".") {
      return {base_fd_, relative};
    }
    return {AT_FDCWD, path};
  }
  std::error_code rename_at(const std::filesystem::path& a, const std::filesystem::path& b,
                            unsigned flags) const {
    const auto [a_fd, a_name] = anchor(a);
    const auto [b_fd, b_name] = anchor(b);
    if (::renameat2(a_fd, a_name.c_str(), b_fd, b_name.c_str(), flags) != 0)
      return last_system_error();
    return {};
  }

  int base_fd_;
  std::filesystem::path base_;
};

}  // namespace

std::expected<void, InstallError> install_as_root(int input, std::string_view offered_version,
                                                  const std::filesystem::path& own_folder,
                                                  const RootInstallKey& key) {
  auto location = own_folder.lexically_normal();
  if (!location.has_filename()) location = location.parent_path();  // "a/b/" is "a/b"
  // The way first, before anything of the caller's is read or anything is created.
  auto way = open_checked_way(location);
  if (!way) return std::unexpected(way.error());
  if (auto own = check_own_program(key.own_program); !own) return own;
  if (auto checked = check_install_location(location); !checked) return checked;

  auto received = read_install_input(input, kMaxArchiveBytes, key.input_time_limit);
  if (!received) {
    return std::unexpected(refused(std::string(input_failure_text(received.error()))));
  }
  if (auto release = check_release(*received, offered_version, key); !release) return release;

  const auto base = location.parent_path();
  const std::array<std::filesystem::path, 1> places = {base};
  (void)sweep_leftovers(places);
  // The working folders are root's, mode 0700, beside the install location (the same file
  // system, so the swap is a rename) in a folder that only root can write.
  auto work = TempFolder::create(base, kBackupPrefix);
  if (!work) return std::unexpected(work.error());
  auto extraction = TempFolder::create(base, kExtractionPrefix);
  if (!extraction) return std::unexpected(extraction.error());

  if (auto unpacked = unpack_archive(received->archive, extraction->path()); !unpacked) {
    return unpacked;
  }
  if (!has_bundle_mark(extraction->path())) {
    return std::unexpected(InstallError{
        InstallErrorKind::Archive,
        "the update archive holds no bundle mark `" + std::string(kBundleMarkName) + "`"});
  }
  if (auto sealed = own_and_seal(extraction->path()); !sealed) return sealed;
  AnchoredSystem system(way->parent.get(), base);
  if (auto swapped =
          swap_into_place(system, extraction->path(), location, work->path() / kBackupName, *work);
      !swapped) {
    return swapped;
  }
  // As touch does: file managers and desktop caches see that the program changed.
  (void)::utimensat(way->parent.get(), location.filename().c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
  return {};
}

}  // namespace velmora::updater
