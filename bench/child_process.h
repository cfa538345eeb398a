// Child processes for the benchmarks: started with their output dropped, and run to their end.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace velmora::bench {

// Whether a child leads a process group of its own, which what it starts stays in: a program
// whose helper processes write into its folders for a moment after it has ended (see
// process_group.h).
enum class Group { kShared, kOwn };

// Starts argv[0] (looked up in PATH when it holds no slash) with `env` as its environment, or
// this process's when `env` is empty, its standard output dropped, and its error stream too when
// `drop_errors`; the child's pid, or -1 when it could not start.
inline pid_t start_quietly(std::vector<std::string> argv, std::vector<std::string> env = {},
                           bool drop_errors = false, Group group = Group::kShared) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (drop_errors) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (group == Group::kOwn) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(),
                   env.empty() ? environ : envp.data()) != 0) {
    pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs argv as start_quietly does and waits for it: its exit status, or -1 when it could not
// start or a signal ended it.
inline int run(std::vector<std::string> argv) {
  const pid_t pid = start_quietly(std::move(argv));
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace velmora::bench
