// The privileged installer: pkexec runs it as root, by its absolute path in the program's own
// folder, to put a downloaded update in place of that folder. Whoever starts it may be the
// user's malware: it installs only the folder it runs from, reads the signature and the archive
// from standard input (never from a path), and takes its one argument, the offered version,
// only to compare it. It writes one line on standard error when it fails.
//
//   velmora-install <offered version>   < signature and archive, as install_input.h frames them
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "context/product_info.h"
#include "context/updater_build_settings.h"
#include "context/updater_settings.h"
#include "platform/posix/program_paths.h"
#include "updater/root_install.h"

int main(int argc, char** argv) {
  // Nothing the caller left open is kept: only standard input, output and error.
  (void)::close_range(STDERR_FILENO + 1, ~0U, 0);
  if (argc != 2) {
    std::fputs("usage: velmora-install <version> < update\n", stderr);
    return 2;
  }
  const auto executable = velmora::posix::executable_path();
  if (!executable) {
    std::fputs("cannot find the installer's own folder\n", stderr);
    return 1;
  }
  const auto settings = velmora::read_updater_settings(velmora::built_in_updater_settings());
  if (!settings) {
    std::fputs("the built-in update settings are unreadable\n", stderr);
    return 1;
  }
  const auto product = velmora::build_product_info();
  if (!product) {
    std::fputs("the built-in version is unreadable\n", stderr);
    return 1;
  }
  // A signed version is required here whatever the setting says: the caller may be anyone.
  const velmora::updater::RootInstallKey key{.public_key = settings->pubkey,
                                             .own_version = product->version};
  const auto installed =
      velmora::updater::install_as_root(STDIN_FILENO, argv[1], executable->parent_path(), key);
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
