// The end of a process group, for the tests that start programs. A program that a test starts
// leads a group of its own, and what it starts in turn (the web engine's network and web
// processes, a restarted copy, the installer) stays in that group: once no process of it is
// alive, nothing is left that could still write into the program's folders, and they can go.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

namespace velmora::testing {

// Whether a process of `group` is alive. A zombie writes nothing more, so it does not count: the
// system may leave an orphan's zombie unreaped for a while.
[[nodiscard]] inline bool group_alive(pid_t group) {
  if (::kill(-group, 0) != 0 && errno == ESRCH) return false;  // not even a zombie
  std::error_code error;
  std::filesystem::directory_iterator entry("/proc", error);
  for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
    // "pid (name) state ppid pgrp ...": the name may hold spaces and parentheses. A process
    // that has just gone, or an entry that is no process, has no such line.
    std::ifstream in(entry->path() / "stat");
    std::string line;
    if (!std::getline(in, line)) continue;
    const auto name_end = line.rfind(')');
    if (name_end == std::string::npos) continue;
    char state = 0;
    long parent = 0;
    long member_of = 0;
    if (std::sscanf(line.c_str() + name_end + 1, " %c %ld %ld", &state, &parent, &member_of) == 3 &&
        member_of == group && state != 'Z' && state != 'X') {
      return true;
    }
  }
  return false;
}

// Waits until no process of `group` is alive, for `limit` at most; whatever of it is still alive
// then is killed, so that nothing of it writes anything afterwards. Only for a group that the
// caller's program leads, or led: its id is nobody else's while one of its processes lives.
inline void end_group(pid_t group, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
  auto wait = [group](std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (group_alive(group)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  };
  if (wait(limit)) return;
  ::kill(-group, SIGKILL);
  wait(std::chrono::seconds(10));
}

}  // namespace velmora::testing
