// Parse and URL-policy cost per address over a generated corpus of the addresses a portal
// window meets: portal pages, tenant sub-domains, other sites, mail and phone links, data and
// blob addresses, local pages and international domain names.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_config.h"
#include "shell/url_policy.h"
#include "support/url/url.h"

namespace velmora {
namespace {

constexpr std::size_t kCorpusSize = 12000;

std::vector<std::string> make_corpus() {
  std::mt19937 rng(20261216);
  const auto pick = [&](const auto& list) { return std::string(list[rng() % list.size()]); };
  const auto number = [&] { return std::to_string(rng() % 100000); };
  static constexpr std::array<std::string_view, 8> kSegments = {
      "dashboard", "orders", "invoices", "settings", "customers", "reports", "api", "v2"};
  static constexpr std::array<std::string_view, 6> kQueries = {
      "", "?", "?page=2", "?q=red+shoes&sort=price", "?app=desktop", "?utm_source=mail&id=42"};
  static constexpr std::array<std::string_view, 4> kFragments = {"", "", "#top", "#section-3"};
  static constexpr std::array<std::string_view, 6> kTenants = {"acme",     "globex", "initech",
                                                               "umbrella", "hooli",  "start"};
  static constexpr std::array<std::string_view, 6> kIdnHosts = {"bücher",   "пример", "例え",
                                                                "ελληνικά", "straße", "münchen"};
  static constexpr std::array<std::string_view, 4> kTlds = {"com", "org", "se", "de"};
  const std::string domain(config::kPortalDomain);
  const auto path = [&] {
    std::string p;
    const int depth = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < depth; ++i) p += "/" + pick(kSegments);
    if (rng() % 3 == 0) p += "/" + number();
    return p;
  };
  std::vector<std::string> corpus;
  corpus.reserve(kCorpusSize);
  while (corpus.size() < kCorpusSize) {
    const unsigned kind = rng() % 20;
    std::string a;
    if (kind < 7) {  // portal pages
      a = "https://" + std::string(config::kAppHost) + path() + pick(kQueries) + pick(kFragments);
    } else if (kind == 7) {
      a = "http://user:pw@" + std::string(config::kAppHost) + ":8080" + path() + pick(kQueries);
    } else if (kind == 8) {
      a = "https://" + std::string(config::kAppHost) + "/login" + pick(kQueries);
    } else if (kind < 11) {  // tenant and other sub-domains of the portal domain
      a = (rng() % 2 ? "https://" : "http://") + pick(kTenants) + number() + "." + domain + path();
    } else if (kind < 14) {  // the rest of the web
      a = "https://www.site" + number() + "." + pick(kTlds) + path() + pick(kQueries);
    } else if (kind == 14) {
      static constexpr std::array<std::string_view, 3> kLinks = {
          "mailto:support@", "tel:+46-8-555-", "sms:+46-70-555-"};
      a = pick(kLinks) + number() + (kind % 2 ? "" : "?subject=Hello%20there");
    } else if (kind == 15) {
      a = rng() % 2 ? "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ" + number()
                    : "blob:https://" + std::string(config::kAppHost) + "/5f2c-" + number();
    } else if (kind == 16) {  // international domain names
      a = "https://" + pick(kIdnHosts) + number() + "." + pick(kTlds) + path();
    } else if (kind == 17) {
      a = std::string(config::kLocalOrigin) + "/index.html#welcome";
    } else if (kind == 18) {
      a = "http://localhost:" + std::to_string(1024 + rng() % 60000) + path();
    } else {
      a = "HTTPS://" + std::string(config::kStartHost) + "/./a/../" + pick(kSegments);
    }
    corpus.push_back(std::move(a));
  }
  return corpus;
}

const std::vector<std::string>& corpus() {
  static const std::vector<std::string> addresses = make_corpus();
  return addresses;
}

// One iteration handles one address, so the time per iteration is the time per address.
void BM_Parse(benchmark::State& state) {
  const auto& addresses = corpus();
  std::size_t i = 0;
  for (auto _ : state) {
    auto url = Url::parse(addresses[i++ % addresses.size()]);
    benchmark::DoNotOptimize(url);
  }
}
BENCHMARK(BM_Parse);

void BM_ParseAndClassify(benchmark::State& state) {
  const auto& addresses = corpus();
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
  for (const auto& a : corpus()) {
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
