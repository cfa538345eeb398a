// Reading an update manifest and ordering versions: the check's own work besides the network.
#include <benchmark/benchmark.h>

#include <string>

#include "support/semver.h"
#include "updater/update_manifest.h"

namespace {

// For count 2 the platforms object holds "os0-x86_64" and "os1-x86_64", each with a URL carrying
// its index and a 400-character signature; the 4000-character notes keep even one platform's
// manifest large.
std::string manifest_with_platforms(int count) {
  std::string json = R"({"version": "v1.2.0+7", "notes": ")" + std::string(4000, 'n') +
                     R"(", "pub_date": "2024-05-01T10:00:00.5+02:00", "platforms": {)";
  for (int i = 0; i < count; ++i) {
    if (i > 0) json += ",";
    json += "\"os" + std::to_string(i) + R"(-x86_64": {"url": "https://dl.example/a-)" +
            std::to_string(i) + R"(.tar.gz", "signature": ")" + std::string(400, 's') + "\"}";
  }
  return json + "}}";
}

void BM_ReadManifest(benchmark::State& state) {
  // range(0) takes 1, 6 and 100 in turn, from the Arg calls below.
  const std::string json = manifest_with_platforms(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto manifest = velmora::updater::read_update_manifest(json);
    benchmark::DoNotOptimize(manifest);
  }
  // Bytes are iterations times the manifest length, so the report shows a read rate as well as a
  // time.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_ReadManifest)->Arg(1)->Arg(6)->Arg(100);

void BM_ParseAndCompareVersions(benchmark::State& state) {
  for (auto _ : state) {
    // The two versions differ only in their build metadata, 0042 against 042, and both are parsed
    // again in every iteration.
    auto a = velmora::SemVer::parse("1.10.0-rc.1.beta+build.0042");
    auto b = velmora::SemVer::parse("1.10.0-rc.1.beta+build.042");
    benchmark::DoNotOptimize(*a < *b);
  }
}
BENCHMARK(BM_ParseAndCompareVersions);

}  // namespace

BENCHMARK_MAIN();
