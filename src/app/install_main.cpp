// The privileged installer: pkexec runs it as root, by its absolute path in the program's own
// folder, to put a downloaded update in place of that folder. It trusts only its arguments'
// paths, re-checks the archive itself against the key it was built with, and writes one line
// on standard error when it fails.
//
//   velmora-install <install location> <archive file> <signature file> <offered version>
#include <cstdio>
#include <filesystem>
#include <string>

#include "context/updater_build_settings.h"
#include "context/updater_settings.h"
#include "platform/posix/program_paths.h"
#include "updater/install_system.h"
#include "updater/root_install.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr,
                 "usage: velmora-install <install location> <archive> <signature> <version>\n");
    return 2;
  }
  const auto executable = velmora::posix::executable_path();
  if (!executable) {
    std::fputs("cannot find the installer's own folder\n", stderr);
    return 1;
  }
  const auto settings = velmora::read_updater_settings(velmora::built_in_updater_settings());
  if (!settings) {
    std::fprintf(stderr, "the built-in update settings are unreadable: %s\n",
                 settings.error().c_str());
    return 1;
  }
  const velmora::updater::RootInstallKey key{
      .public_key = settings->pubkey,
      .signed_version = settings->require_signed_version
                            ? velmora::updater::SignedVersionRule::Required
                            : velmora::updater::SignedVersionRule::Optional};
  const velmora::updater::PrivilegedInstall request{.install_location = argv[1],
                                                    .archive_file = argv[2],
                                                    .signature_file = argv[3],
                                                    .version = argv[4]};
  velmora::updater::RealInstallSystem system;
  const auto installed =
      velmora::updater::install_as_root(request, executable->parent_path(), key, system);
  if (!installed) {
    std::string line = installed.error().message;
    for (char& c : line) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    return 1;
  }
  return 0;
}
