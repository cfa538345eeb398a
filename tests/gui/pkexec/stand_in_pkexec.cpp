// A stand-in for pkexec in the whole-program update tests. The test makes a set-user-ID root
// copy of it visible only inside a private mount namespace. Like the real one it waits (as for
// a password prompt), then runs the given absolute path with the given arguments as root, with
// an empty environment.
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] != '/') {
    std::fputs("pkexec stand-in: the program must be given by its absolute path\n", stderr);
    return 127;
  }
  timespec prompt{2, 500'000'000};
  while (nanosleep(&prompt, &prompt) != 0 && errno == EINTR) {
  }
  if (setgroups(0, nullptr) != 0 || setresgid(0, 0, 0) != 0 || setresuid(0, 0, 0) != 0) {
    std::fprintf(stderr, "pkexec stand-in: cannot become root: %s\n", std::strerror(errno));
    return 127;
  }
  char* no_environment[] = {nullptr};
  execve(argv[1], argv + 1, no_environment);
  std::fprintf(stderr, "pkexec stand-in: cannot run %s: %s\n", argv[1], std::strerror(errno));
  return 127;
}
