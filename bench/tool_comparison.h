// What the benchmarks that set the updater against a system tool share: running the tool and
// the ratio of the two real times.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace velmora::bench {

// Runs argv (searched in PATH) with its standard output dropped; its exit status, or -1 when it
// could not start or was ended by a signal.
inline int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the real time of each benchmark, by name, for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      seconds_[r.run_name.function_name] =
          r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // "<what>: velmora <s> s, <tool> <s> s, ratio <ours / theirs>", when both benchmarks ran.
  void print_ratio(const char* what, const std::string& ours, const char* tool,
                   const std::string& theirs) const {
    const auto our_time = seconds_.find(ours);
    const auto their_time = seconds_.find(theirs);
    if (our_time == seconds_.end() || their_time == seconds_.end()) return;
    std::printf("%s: velmora %.3f s, %s %.3f s, ratio %.2f\n", what, our_time->second, tool,
                their_time->second, our_time->second / their_time->second);
  }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace velmora::bench
