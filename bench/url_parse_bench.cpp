// URL parse cost per address on three kinds of input: the standard's own test inputs (with their
// bases), the addresses a portal window meets, and the links of a news front page.
//
// `url_parse_bench --pass=wpt|portal|news` parses that corpus once and exits, for instruction
// counts under callgrind (--toggle-collect='*parse_pass*'), which hold still on a busy
// machine where timings do not.
//
// Built with ada's folder given (VELMORA_ADA_DIR), `url_parse_bench --ada` prints the time per
// address of this parser and of ada's, interleaved, on the corpora of the shared bench folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <expected>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.h"
#include "url_corpus.h"
#if defined(VELMORA_WITH_ADA)
#include "url_parse_bench_ada.h"
#endif

namespace velmora {
namespace {

// One input and the base it is parsed against, if any.
struct Case {
  std::string input;
  std::optional<Url> base;
};

std::vector<Case> wpt_corpus() {
  std::vector<Case> cases;
  std::ifstream in(std::string(VELMORA_SHARED_DIR) + "/testdata/wpt/urltestdata.json");
  if (!in) return cases;
  for (const auto& test : nlohmann::json::parse(in)) {
    if (!test.is_object()) continue;
    Case c{test.at("input").get<std::string>(), std::nullopt};
    if (!test.at("base").is_null()) {
      auto base = Url::parse(test.at("base").get<std::string>());
      if (!base) continue;
      c.base = std::move(*base);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

std::vector<Case> portal_cases() {
  std::vector<Case> cases;
  for (const auto& a : bench::portal_corpus()) cases.push_back({a, std::nullopt});
  return cases;
}

// Lines before the "base " line are comments; every line after it is one link.
std::vector<Case> news_corpus() {
  std::vector<Case> cases;
  std::ifstream in(std::string(VELMORA_SOURCE_DIR) + "/bench/data/news_links.txt");
  std::optional<Url> base;
  for (std::string line; std::getline(in, line);) {
    if (!base) {
      if (line.starts_with("base ")) {
        auto parsed = Url::parse(std::string_view(line).substr(5));
        if (parsed) base = std::move(*parsed);
      }
      continue;
    }
    cases.push_back({line, base});
  }
  return cases;
}

const std::vector<Case>& corpus(std::string_view kind) {
  static const std::vector<Case> wpt = wpt_corpus();
  static const std::vector<Case> portal = portal_cases();
  static const std::vector<Case> news = news_corpus();
  return kind == "wpt" ? wpt : kind == "portal" ? portal : news;
}

std::expected<Url, UrlError> parse(const Case& c) {
  return c.base ? Url::parse(c.input, *c.base) : Url::parse(c.input);
}

// One iteration parses one address, so the time per iteration is the time per address.
void run(benchmark::State& state, std::string_view kind) {
  const auto& cases = corpus(kind);
  if (cases.empty()) {
    state.SkipWithError("corpus not found");
    return;
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto url = parse(cases[i]);
    benchmark::DoNotOptimize(url);
    if (++i == cases.size()) i = 0;
  }
}

void BM_ParseWptInputs(benchmark::State& state) { run(state, "wpt"); }
void BM_ParsePortalAddresses(benchmark::State& state) { run(state, "portal"); }
void BM_ParseNewsLinks(benchmark::State& state) { run(state, "news"); }
BENCHMARK(BM_ParseWptInputs);
BENCHMARK(BM_ParsePortalAddresses);
BENCHMARK(BM_ParseNewsLinks);

// One pass over a corpus; its own symbol, so that callgrind can count it alone.
[[gnu::noinline]] std::size_t parse_pass(const std::vector<Case>& cases) {
  std::size_t parsed = 0;
  for (const auto& c : cases) parsed += parse(c).has_value();
  return parsed;
}

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with("--pass=")) {
    const auto& cases = velmora::corpus(std::string_view(argv[1]).substr(7));
    const std::size_t parsed = velmora::parse_pass(cases);
    std::printf("%zu addresses, %zu parsed\n", cases.size(), parsed);
    return cases.empty() ? 1 : 0;
  }
#if defined(VELMORA_WITH_ADA)
  if (argc == 2 && std::string_view(argv[1]) == "--ada") {
    return velmora::bench::compare_with_ada(std::string(VELMORA_SHARED_DIR) + "/bench/url-corpora");
  }
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
