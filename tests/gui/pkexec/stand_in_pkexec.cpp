// A stand-in for pkexec in the whole-program update tests. The test makes a set-user-ID root
// copy of it visible only inside a private mount namespace. Like the real one it waits (as for
// a password prompt), then runs the given absolute path with the given arguments as root, with
// an empty environment.
//
// Like the real one is given by the program, it must have been given no descriptor but 0 to 2:
// any other one makes it refuse, naming it.
//
// Built with VELMORA_TERMINATE_CALLER_AFTER_INSTALL, it runs the program as a child instead and,
// once that has succeeded, sends SIGTERM to its caller and waits a second before it answers: the
// system ending the program (a logout) right after the new version was put in place.
#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

void pause_for(timespec wait) {
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

[[noreturn]] void run(char** argv) {
  char* no_environment[] = {nullptr};
  execve(argv[1], argv + 1, no_environment);
  std::fprintf(stderr, "pkexec stand-in: cannot run %s: %s\n", argv[1], std::strerror(errno));
  _exit(127);
}

// The first open descriptor above 2, or -1.
int handed_descriptor() {
  DIR* folder = opendir("/proc/self/fd");
  if (folder == nullptr) return -1;
  int found = -1;
  while (const dirent* entry = readdir(folder)) {
    const int fd = atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd <= 2 || fd == dirfd(folder)) continue;
    found = fd;
    break;
  }
  closedir(folder);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') {
    std::fputs("pkexec stand-in: the program must be given by its absolute path\n", stderr);
    return 127;
  }
  if (const int fd = handed_descriptor(); fd >= 0) {
    std::fprintf(stderr, "pkexec stand-in: descriptor %d was handed over\n", fd);
    return 127;
  }
  pause_for({2, 500'000'000});
  if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) {
    std::fprintf(stderr, "pkexec stand-in: cannot become root: %s\n", std::strerror(errno));
    return 127;
  }
#ifdef VELMORA_TERMINATE_CALLER_AFTER_INSTALL
  const pid_t caller = getppid();
  const pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) run(argv);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status)) return 127;
  if (WEXITSTATUS(status) == 0) {
    kill(caller, SIGTERM);
    pause_for({1, 0});
  }
  return WEXITSTATUS(status);
#else
  run(argv);
#endif
}
