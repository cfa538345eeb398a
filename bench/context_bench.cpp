// Start-up cost of the application context: the whole build on its 8 MiB thread, and its
// parts on the calling thread.
#include <benchmark/benchmark.h>

#include "context/app_context.h"
#include "context/context_thread.h"
#include "context/permission_catalogue.h"
#include "context/updater_settings.h"

namespace velmora {
namespace {

void BM_BuildContextOnThread(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_context_on_thread(nullptr));
}
BENCHMARK(BM_BuildContextOnThread);

void BM_BuildContextInPlace(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_app_context(nullptr));
}
BENCHMARK(BM_BuildContextInPlace);

void BM_BuildPermissionCatalogue(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(build_permission_catalogue());
}
BENCHMARK(BM_BuildPermissionCatalogue);

void BM_ReadUpdaterSettings(benchmark::State& state) {
  const AppConfig config = build_app_config();
  const auto text = *config.settings_of("updater");
  for (auto _ : state) benchmark::DoNotOptimize(read_updater_settings(text));
}
BENCHMARK(BM_ReadUpdaterSettings);

}  // namespace
}  // namespace velmora

BENCHMARK_MAIN();
