// The privileged installer's work, as root. Its caller may be the user's malware, so it trusts
// nothing the caller sends: it installs only the folder it runs from, and only when the way
// there is root's alone; it opens no path the caller names (the signature and the archive
// arrive on a descriptor), keeps its own copy in memory, verifies it against the key it was
// built with, requires a signed version newer than its own, unpacks, makes everything root's
// and swaps. No error quotes the bytes the caller sent.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/semver.h"
#include "updater/install_error.h"
#include "updater/install_input.h"

namespace velmora::updater {

// The installer's own settings, compiled into it.
struct RootInstallKey {
  std::string public_key;  // Base64 text of the minisign public-key file
  SemVer own_version;      // the installed program's version: only a newer release goes in
  // The program leaves these two as they are; a test points them at its own file and limit.
  std::filesystem::path own_program = "/proc/self/exe";          // the installer's own file
  std::chrono::milliseconds input_time_limit = kInputTimeLimit;  // for the whole input
};

// Installs the update read from `input` (see install_input.h) in place of `own_folder`, the
// folder of the installer's executable. The way to that folder and the installer's own file
// are checked before anything is read. `offered_version` (the manifest's) is only compared
// with the signed version.
[[nodiscard]] std::expected<void, InstallError> install_as_root(
    int input, std::string_view offered_version, const std::filesystem::path& own_folder,
    const RootInstallKey& key);

}  // namespace velmora::updater
