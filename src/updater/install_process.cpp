/*
 * Starts a helper through posix_spawnp, which searches PATH for argv[0] and passes this process's
 * environment, then waits for its exit status; an empty vector, a failed start or an abnormal end
 * give no value.
 */
#include "updater/install_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace velmora::updater {

std::optional<int> run_and_wait(std::span<const std::string> argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) {
    return std::nullopt;
  }
  int status = 0;
  // Retried on EINTR so a signal does not lose the child.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace velmora::updater
