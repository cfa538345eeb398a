// Parse and URL-policy cost per address over the generated corpus of portal-window addresses.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/build_config.h"
#include "shell/url_policy.h"
#include "support/url/url.h"
#include "url_corpus.h"

namespace velmora {
namespace {

using bench::portal_corpus;

// One iteration handles one address, so the time per iteration is the time per address.
void BM_Parse(benchmark::State& state) {
  const auto& addresses = portal_corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    auto url = Url::parse(addresses[i++ % addresses.size()]);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_Parse);

void BM_ParseAndClassify(benchmark::State& state) {
  const auto& addresses = portal_corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto url = Url::parse(addresses[i++ % addresses.size()]);
    if (url) {
      auto verdict = classify_url(*url);
      benchmark::DoNotOptimize(verdict);
    }
  }
}
BENCHMARK(BM_ParseAndClassify);

void BM_ClassifyParsed(benchmark::State& state) {
  std::vector<Url> urls;
  for (const auto& a : portal_corpus()) {
    if (auto url = Url::parse(a)) urls.push_back(std::move(*url));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto verdict = classify_url(urls[i++ % urls.size()]);
    benchmark::DoNotOptimize(verdict);
  }
}
BENCHMARK(BM_ClassifyParsed);

// The portal's own pages alone (ASCII hosts, the common case).
void BM_ParsePortalPage(benchmark::State& state) {
  const std::string a = "https://" + std::string(config::kAppHost) + "/orders/2026/42?page=2#top";
  for (auto _ : state) {
    auto url = Url::parse(a);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParsePortalPage);

void BM_ParseIdnHost(benchmark::State& state) {
  for (auto _ : state) {
    auto url = Url::parse("https://bücher.example.de/regal");
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_ParseIdnHost);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
