#include "updater/install_system.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/posix/program_paths.h"
#include "updater/install_error.h"
#include "updater/install_input.h"
#include "updater/swap_guard.h"

namespace velmora::updater {
namespace {

constexpr std::size_t kMaxErrorText = 64 * 1024;
constexpr std::string_view kQuittingCause =
    "the program is quitting: the installer was not started, the old app is left as it was";

// The last non-empty line of `text`.
std::string last_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  const auto start = text.rfind('\n');
  return std::string(start == std::string_view::npos ? text : text.substr(start + 1));
}

// The child's signals as a new program's: none blocked (the starting thread holds the quit
// signals back while it starts it), and the quit signals and SIGPIPE at their defaults.
int set_plain_signals(posix_spawnattr_t& attributes) {
  sigset_t none;
  sigset_t defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
  int failed = posix_spawnattr_setsigmask(&attributes, &none);
  if (failed == 0) failed = posix_spawnattr_setsigdefault(&attributes, &defaults);
  if (failed == 0) {
    failed = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
  return failed;
}

// Starts `program` with `input` as its standard input, `error` as its standard error, standard
// output shared, every other descriptor closed and plain signals in the child.
std::expected<pid_t, int> spawn_with_io(const std::filesystem::path& program, char** argv,
                                        char** environment, int input, int error) {
  posix_spawn_file_actions_t actions;
  if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
    return std::unexpected(failed);
  }
  posix_spawnattr_t attributes;
  if (const int failed = posix_spawnattr_init(&attributes); failed != 0) {
    (void)posix_spawn_file_actions_destroy(&actions);
    return std::unexpected(failed);
  }
  int failed = posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  if (failed == 0) failed = posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
  if (failed == 0) failed = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  if (failed == 0) failed = set_plain_signals(attributes);
  pid_t pid = 0;
  if (failed == 0)
    failed = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environment);
  (void)posix_spawnattr_destroy(&attributes);
  (void)posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return std::unexpected(failed);
  return pid;
}

// Writes the request's bytes with SIGPIPE held back on this thread, so a reader that ended
// early gives EPIPE here instead of ending the program.
std::error_code write_without_sigpipe(int fd, const PrivilegedInstall& request) {
  sigset_t pipe_signal;
  sigset_t before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  if (pthread_sigmask(SIG_BLOCK, &pipe_signal, &before) != 0) {
    return std::make_error_code(std::errc::operation_not_permitted);
  }
  const auto written = write_install_input(fd, request.signature, request.archive);
  if (written.value() == EPIPE) {
    // Taken while still held back, so it never reaches the program; one raised elsewhere in
    // the meantime would have been pending already, and is then taken with it.
    const timespec now{};
    (void)sigtimedwait(&pipe_signal, nullptr, &now);
  }
  (void)pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

}  // namespace

std::filesystem::path own_installer_path() {
  const auto executable = posix::executable_path();
  if (!executable) return {};
  return executable->parent_path() / kInstallerName;
}

RealInstallSystem::RealInstallSystem(std::filesystem::path pkexec, std::filesystem::path installer)
    : pkexec_(std::move(pkexec)),
      installer_(installer.empty() ? own_installer_path() : std::move(installer)) {}

std::error_code RealInstallSystem::exchange(const std::filesystem::path& a,
                                            const std::filesystem::path& b) {
  if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return last_system_error();
  }
  return {};
}

std::error_code RealInstallSystem::rename(const std::filesystem::path& from,
                                          const std::filesystem::path& to, Replace replace) {
  const unsigned flags = replace == Replace::Never ? RENAME_NOREPLACE : 0;
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0) return {};
  // File systems without RENAME_NOREPLACE: the caller has checked that nothing is there.
  if (errno == EINVAL && flags != 0 && ::rename(from.c_str(), to.c_str()) == 0) return {};
  return last_system_error();
}

std::expected<void, std::string> RealInstallSystem::run_privileged(
    const PrivilegedInstall& request) {
  if (installer_.empty()) return std::unexpected("the installer's path cannot be found");
  // By absolute paths, with no environment and no descriptor but 0 to 2: nothing of the
  // user's reaches the root side but the version, which is only compared, and the bytes on
  // standard input, which the installer checks.
  const std::array<std::string, 3> argv = {pkexec_.string(), installer_.string(), request.version};
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  char* no_environment[] = {nullptr};

  // The installer's error output (and pkexec's) carries the cause: one line is kept.
  std::array<int, 2> error_fds{};
  std::array<int, 2> input_fds{};
  if (::pipe2(error_fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  posix::Fd read_end(error_fds[0]);
  posix::Fd write_end(error_fds[1]);
  if (::pipe2(input_fds.data(), O_CLOEXEC) != 0) {
    return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(errno));
  }
  posix::Fd input_read(input_fds[0]);
  posix::Fd input_write(input_fds[1]);

  // The installer swaps as root: once the quit has waited for swaps it is not started. Held only
  // while it starts, so a quit never waits for the administrator's password.
  std::expected<pid_t, int> spawned;
  {
    const SwapGuard starting;
    if (!starting.admitted()) return std::unexpected(std::string(kQuittingCause));
    spawned =
        spawn_with_io(pkexec_, args.data(), no_environment, input_read.get(), write_end.get());
  }
  if (!spawned) {
    return std::unexpected("cannot run " + pkexec_.string() + ": " +
                           std::strerror(spawned.error()));
  }
  const pid_t pid = *spawned;
  (void)write_end.close();
  (void)input_read.close();
  // A reader that has gone (pkexec refused, the installer refused early) only ends the writing.
  (void)write_without_sigpipe(input_write.get(), request);
  (void)input_write.close();

  std::string text;
  std::array<char, 4096> buffer{};
  while (true) {
    const ssize_t n = ::read(read_end.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    if (text.size() > kMaxErrorText) text.erase(0, text.size() - kMaxErrorText);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return std::unexpected(std::string("lost the installer: ") + std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  std::string cause = last_line(text);
  if (cause.empty()) {
    cause = WIFEXITED(status)
                ? pkexec_.string() + " ended with status " + std::to_string(WEXITSTATUS(status))
                : pkexec_.string() + " was ended by a signal";
  }
  return std::unexpected(std::move(cause));
}

}  // namespace velmora::updater
