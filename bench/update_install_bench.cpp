// Installation of a 100 MB update archive (gzip + tar of a bundle folder) by the updater against
// `tar -xzf` of the same archive into a folder. Prints each one's time and the ratio
// (ours / tar).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "updater/install_location.h"
#include "updater/update_install.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
constexpr std::size_t kFiles = 50;
constexpr std::size_t kFileBytes = 2u << 20;  // random, so the archive stays about 100 MB

int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      seconds[r.run_name.function_name] =
          r.real_accumulated_time / static_cast<double>(r.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (sodium_init() < 0) return 1;
  char pattern[] = "/tmp/velmora-install-bench-XXXXXX";
  const fs::path dir = mkdtemp(pattern);
  setenv("TMPDIR", dir.c_str(), 1);
  const fs::path app = dir / "src" / "Velmora.app";
  fs::create_directories(app / "Contents" / "Resources");
  // The bundle mark, in the archive and in the installed folder: updates replace no other folder.
  std::ofstream(app / velmora::updater::kBundleMarkName) << "velmora\n";
  std::vector<char> bytes(kFileBytes);
  for (std::size_t i = 0; i < kFiles; ++i) {
    randombytes_buf(bytes.data(), bytes.size());
    std::ofstream(app / "Contents" / "Resources" / ("part" + std::to_string(i)), std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
  }
  const fs::path archive_path = dir / "update.tar.gz";
  if (run({"tar", "-czf", archive_path.string(), "-C", (dir / "src").string(), "Velmora.app"}) !=
      0) {
    std::fprintf(stderr, "tar could not make the archive\n");
    return 1;
  }
  std::ifstream in(archive_path, std::ios::binary);
  const std::vector<std::uint8_t> archive{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
  const fs::path bundle = dir / "apps" / "Velmora.app";
  fs::create_directories(bundle);
  std::ofstream(bundle / velmora::updater::kBundleMarkName) << "velmora\n";

  benchmark::RegisterBenchmark("velmora_install_100MB",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   const auto result =
                                       velmora::updater::install_archive(archive, bundle);
                                   if (!result) state.SkipWithError(result.error().message.c_str());
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark(
      "tar_xzf_100MB",
      [&](benchmark::State& state) {
        int n = 0;
        for (auto _ : state) {
          const fs::path into = dir / ("tar-" + std::to_string(n++));
          fs::create_directories(into);
          const auto start = Clock::now();
          if (run({"tar", "-xzf", archive_path.string(), "-C", into.string()}) != 0) {
            state.SkipWithError("tar -xzf failed");
          }
          state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
          std::error_code ignored;
          fs::remove_all(into, ignored);  // outside the timed part
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseManualTime();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::size_t installed = 0;
  std::error_code listed;
  for (auto it = fs::directory_iterator(bundle / "Contents" / "Resources", listed);
       !listed && it != fs::directory_iterator(); ++it) {
    installed += it->file_size();
  }
  std::printf("archive: %zu bytes; installed bundle: %zu bytes\n", archive.size(), installed);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  if (reporter.seconds.count("velmora_install_100MB") && reporter.seconds.count("tar_xzf_100MB")) {
    const double ours = reporter.seconds["velmora_install_100MB"];
    const double theirs = reporter.seconds["tar_xzf_100MB"];
    std::printf("install 100 MB: velmora %.3f s, tar -xzf %.3f s, ratio %.2f\n", ours, theirs,
                ours / theirs);
  }
  return 0;
}
