// The URL parser side by side with ada's, on the corpora in the shared bench folder: compiled
// into url_parse_bench only when ada's folder is given (VELMORA_ADA_DIR), never committed.
//
// Each corpus is parsed by one parser and then by the other, in turns, many times; a turn reads
// every address's href length, as a caller would. The figures per parser are the median and the
// fastest time of its turns, divided by the number of addresses; the fastest is the one a busy
// machine disturbs least.
#include <ada.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.h"
#include "url_parse_bench_ada.h"

namespace velmora::bench {
namespace {

// One record per address: its length in decimal, a space, the bytes, a newline.
std::vector<std::string> read_corpus(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::string> addresses;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    if (space == std::string::npos) break;
    const std::size_t length = std::stoul(text.substr(at, space - at));
    addresses.push_back(text.substr(space + 1, length));
    at = space + 1 + length + 1;
  }
  return addresses;
}

std::size_t velmora_pass(const std::vector<std::string>& corpus) {
  std::size_t total = 0;
  for (const auto& a : corpus) {
    const auto url = Url::parse(a);
    if (url) total += url->href().size();
  }
  return total;
}

std::size_t ada_pass(const std::vector<std::string>& corpus) {
  std::size_t total = 0;
  for (const auto& a : corpus) {
    const auto url = ada::parse<ada::url_aggregator>(a);
    if (url) total += url->get_href().size();
  }
  return total;
}

// Enough passes for one turn to last about a quarter of a millisecond.
template <typename Pass>
double time_turn(Pass pass, const std::vector<std::string>& corpus, int passes, std::size_t& sink) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < passes; ++i) sink += pass(corpus);
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / (static_cast<double>(passes) * static_cast<double>(corpus.size()));
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

}  // namespace

int compare_with_ada(const std::string& corpora_dir) {
  constexpr int kTurns = 201;
  std::printf("%-12s %6s | %-30s | %s\n", "", "", "median ns/URL", "fastest ns/URL");
  std::printf("%-12s %6s | %9s %9s %8s | %9s %9s %8s\n", "corpus", "URLs", "velmora", "ada",
              "ratio", "velmora", "ada", "ratio");
  std::size_t sink = 0;
  int status = 0;
  for (const char* name : {"wpt", "portal", "portal_idn", "bbc"}) {
    const auto corpus = read_corpus(corpora_dir + "/" + name + ".txt");
    if (corpus.empty()) {
      std::printf("%-12s not found in %s\n", name, corpora_dir.c_str());
      status = 1;
      continue;
    }
    // Warm up both, and size a turn from the slower of them.
    sink += velmora_pass(corpus) + ada_pass(corpus);
    const double once = time_turn(velmora_pass, corpus, 1, sink) * corpus.size();
    const int passes = std::max(1, static_cast<int>(250'000.0 / std::max(once, 1.0)));
    std::vector<double> ours, theirs;
    for (int turn = 0; turn < kTurns; ++turn) {
      if (turn % 2 == 0) {
        ours.push_back(time_turn(velmora_pass, corpus, passes, sink));
        theirs.push_back(time_turn(ada_pass, corpus, passes, sink));
      } else {
        theirs.push_back(time_turn(ada_pass, corpus, passes, sink));
        ours.push_back(time_turn(velmora_pass, corpus, passes, sink));
      }
    }
    const double a = median(ours), b = median(theirs);
    const double fa = *std::min_element(ours.begin(), ours.end());
    const double fb = *std::min_element(theirs.begin(), theirs.end());
    std::printf("%-12s %6zu | %9.1f %9.1f %7.2fx | %9.1f %9.1f %7.2fx\n", name, corpus.size(), a, b,
                a / b, fa, fb, fa / fb);
  }
  benchmark::DoNotOptimize(sink);  // the lengths are used, so no pass can be left out
  return status;
}

}  // namespace velmora::bench
