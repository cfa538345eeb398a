// The ratio of the real times of the updater and a system tool doing the same work, for the
// benchmarks that compare the two.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace velmora::bench {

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
