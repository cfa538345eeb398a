// A generated corpus of the addresses a portal window meets: portal pages, tenant sub-domains,
// other sites, mail and phone links, data and blob addresses, local pages and international
// domain names. Shared by the URL benchmarks.
#pragma once

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "config/build_config.h"
#include "support/concat.h"

namespace velmora::bench {

// make_portal_corpus adds one address per round until it holds exactly this many.
inline constexpr std::size_t kPortalCorpusSize = 12000;

inline std::vector<std::string> make_portal_corpus() {
  // A fixed seed for mt19937 gives the same sequence, and so the same corpus, on every run.
  std::mt19937 rng(20261216);
  // pick takes an element by remainder; number gives 0 to 99999.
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
    // A path has 1 to 4 segments, and one in three gets a numeric tail: depth 2 might give
    // "/orders/api" or "/orders/api/5120".
    const int depth = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < depth; ++i) p += concat("/", pick(kSegments));
    if (rng() % 3 == 0) p += concat("/", number());
    return p;
  };
  std::vector<std::string> corpus;
  corpus.reserve(kPortalCorpusSize);
  while (corpus.size() < kPortalCorpusSize) {
    // Out of 20 kinds, 7 are plain portal pages, 3 are other sites and 2 are sub-domains of the
    // portal domain; each of the remaining 8 kinds has a weight of one.
    const unsigned kind = rng() % 20;
    std::string a;
    if (kind < 7) {  // portal pages
      a = "https://" + std::string(config::kAppHost) + path() + pick(kQueries) + pick(kFragments);
    } else if (kind == 7) {
      // This kind adds credentials and an explicit port to the portal host.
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
      // The port falls in 1024 to 61023, since 60000 values are added to 1024.
      a = "http://localhost:" + std::to_string(1024 + rng() % 60000) + path();
    } else {
      // This kind gives the parser an upper-case scheme and "." and ".." segments to deal with.
      a = "HTTPS://" + std::string(config::kStartHost) + "/./a/../" + pick(kSegments);
    }
    corpus.push_back(std::move(a));
  }
  return corpus;
}

// The corpus is built on the first call only, since a function-local static is initialised once,
// and every later call returns that same vector.
inline const std::vector<std::string>& portal_corpus() {
  static const std::vector<std::string> addresses = make_portal_corpus();
  return addresses;
}

}  // namespace velmora::bench
