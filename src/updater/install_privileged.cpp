#include "updater/install_privileged.h"

namespace velmora::updater {

std::string shell_word(std::string_view text) {
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  word += '\'';
  return word;
}

std::string privileged_install_command(const std::filesystem::path& extraction,
                                       const std::filesystem::path& install_location,
                                       const std::filesystem::path& backup_path) {
  const std::string ext = shell_word(extraction.string());
  const std::string loc = shell_word(install_location.string());
  const std::string bak = shell_word(backup_path.string());
  // The new folder was staged by the user who asked for the update; it becomes root's and
  // writable by no one else before it takes the program's place ("-h": links themselves, never
  // what they point at).
  const std::string own =
      "chown -R -h 0:0 -- " + ext + " && chmod -R go-w -- " + ext + " || exit 1; ";
  // "mv --exchange" is the atomic swap where coreutils has it; older ones refuse the option and
  // the two moves follow. Its error output is discarded, as either outcome is expected. Once the
  // new app is in place, a failed clean-up of the old one does not make the command fail.
  return own + "if mv --exchange -T -- " + ext + " " + loc + " 2>/dev/null; then rm -rf -- " + ext +
         " || true; else mv -T -- " + loc + " " + bak + " || exit 1; if mv -T -- " + ext + " " +
         loc + "; then rm -rf -- " + bak + " || true; else mv -T -- " + bak + " " + loc +
         "; exit 1; fi; fi";
}

}  // namespace velmora::updater
