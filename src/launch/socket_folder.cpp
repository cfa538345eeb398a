/*
 * Chooses where the single-instance socket and its lock live. The runtime folder setting is used
 * when it is an absolute existing folder that passes the folder check; otherwise the socket goes
 * in a folder under the cache folder, created when missing. A refused setting also yields a
 * message giving the reason.
 */
#include "launch/socket_folder.h"

#include "platform/posix/user_folders.h"

namespace velmora {
namespace {

// Short reasons for the refusal message; any other failure uses the error's own text.
std::string refusal_reason(const posix::SystemError& error) {
  switch (error.failure) {
    case posix::SystemFailure::Missing:
      return "missing";
    case posix::SystemFailure::NotFolder:
      return "not a folder";
    case posix::SystemFailure::Denied:
      return "another user's, or open to others";
    default:
      return error.message();
  }
}

}  // namespace

SocketFolderChoice choose_socket_folder(const std::optional<std::string>& runtime_setting,
                                        const std::optional<std::filesystem::path>& cache_folder) {
  SocketFolderChoice choice;
  std::optional<std::string> refused;
  if (runtime_setting && !runtime_setting->empty()) {
    const std::filesystem::path runtime(*runtime_setting);
    if (!runtime.is_absolute()) {
      refused = "not an absolute path";
    } else if (auto checked =
                   posix::prepare_socket_folder({runtime, posix::FolderCreation::Existing});
               !checked) {
      refused = refusal_reason(checked.error());
    } else {
      choice.folder = {runtime, posix::FolderCreation::Existing};
    }
  }
  // A missing or relative cache folder gives no fallback, which leaves both folder and lock folder
  // empty when the runtime setting fails.
  const bool has_fallback = cache_folder && cache_folder->is_absolute();
  const posix::SocketFolder fallback =
      has_fallback ? posix::SocketFolder{*cache_folder / "velmora" / "socket",
                                         posix::FolderCreation::MakeIfMissing}
                   : posix::SocketFolder{};
  if (!choice.folder.path.empty()) {
    if (has_fallback) choice.other_folders.push_back(fallback.path);
    // When both folders exist, the lock goes in the cache folder, so a launch that uses the
    // fallback takes the same lock.
    choice.lock_folder = has_fallback ? fallback : choice.folder;
    return choice;
  }
  choice.folder = fallback;
  choice.lock_folder = fallback;
  // An unset or empty setting is not a refusal, so no message is written in that case.
  if (refused) {
    choice.refusal =
        "velmora: XDG_RUNTIME_DIR (" + *runtime_setting + ") is not used: " + *refused +
        "; the single-instance socket is in " +
        (choice.folder.path.empty() ? std::string("no folder") : choice.folder.path.string());
  }
  return choice;
}

SocketFolderChoice choose_socket_folder() {
  return choose_socket_folder(posix::runtime_folder_setting(), posix::cache_folder());
}

}  // namespace velmora
