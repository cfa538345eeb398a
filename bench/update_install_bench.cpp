// Installation of a 100 MB update archive (gzip + tar of a bundle folder) by the updater against
// `tar -xzf` of the same archive into a folder. Prints each one's time and the ratio
// (ours / tar).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_folder.h"
#include "tool_comparison.h"
#include "updater/install_location.h"
#include "updater/update_install.h"

namespace {

namespace fs = std::filesystem;
using velmora::bench::RatioReporter;
using velmora::bench::run;
// Fifty files of 2u << 20 = 2,097,152 random bytes each make 104,857,600 bytes in all; random
// bytes barely compress, so the gzip archive stays near that size.
constexpr std::size_t kFiles = 50;
constexpr std::size_t kFileBytes = 2u << 20;  // random, so the archive stays about 100 MB

using Clock = std::chrono::steady_clock;

}  // namespace

// The source bundle, its archive and the target bundle are all built before the benchmarks are
// registered, because both lambdas capture them by reference and read them while
// RunSpecifiedBenchmarks runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // randombytes_buf below needs libsodium initialised; a negative result means it could not be.
  if (sodium_init() < 0) return 1;
  const velmora::testing::TestFolder folder("velmora-install-bench");
  // An empty path means the test folder could not be made, and every path below is built inside
  // it.
  if (folder.path().empty()) return 1;
  const fs::path& dir = folder.path();
  // Children started by run get this process's environ, because start_quietly falls back to it
  // when no environment is passed, so tar and anything here that places temporary files by TMPDIR
  // put them in the test folder.
  setenv("TMPDIR", dir.c_str(), 1);
  const fs::path app = dir / "src" / "Velmora.app";
  fs::create_directories(app / "Contents" / "Resources");
  // The bundle mark, in the archive and in the installed folder: updates replace no other folder.
  std::ofstream(app / velmora::updater::kBundleMarkName) << "velmora\n";
  // One buffer is refilled with fresh random bytes for each file, so no two files share content.
  std::vector<char> bytes(kFileBytes);
  for (std::size_t i = 0; i < kFiles; ++i) {
    randombytes_buf(bytes.data(), bytes.size());
    std::ofstream(app / "Contents" / "Resources" / ("part" + std::to_string(i)), std::ios::binary)
        .write(bytes.data(), static_cast<long>(bytes.size()));
  }
  // With -C src the archive holds Velmora.app at its top level; run gives nonzero when tar fails,
  // and -1 when it could not start or a signal ended it.
  const fs::path archive_path = dir / "update.tar.gz";
  if (run({"tar", "-czf", archive_path.string(), "-C", (dir / "src").string(), "Velmora.app"}) !=
      0) {
    std::fprintf(stderr, "tar could not make the archive\n");
    return 1;
  }
  // The whole archive is read into memory once, so the install benchmark times no file reading of
  // its own input.
  std::ifstream in(archive_path, std::ios::binary);
  const std::vector<std::uint8_t> archive{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
  // The target bundle is made in advance and carries the bundle mark, because updates replace only
  // a folder that has one.
  const fs::path bundle = dir / "apps" / "Velmora.app";
  fs::create_directories(bundle);
  std::ofstream(bundle / velmora::updater::kBundleMarkName) << "velmora\n";

  benchmark::RegisterBenchmark("velmora_install_100MB",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   // Each iteration installs into the same bundle, so from the
                                   // second run on it replaces the folder the previous run left.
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
          // Each iteration extracts into a new folder (tar-0, tar-1, tar-2), so tar never writes
          // over an earlier extraction.
          const fs::path into = dir / ("tar-" + std::to_string(n++));
          fs::create_directories(into);
          // The clock starts after the folder exists, so the timed part is tar's start, its
          // extraction and its exit.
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
  // A listing error stops the loop and leaves the sum counted so far; only the direct entries of
  // Resources are added, with no descent into subfolders.
  std::error_code listed;
  for (auto it = fs::directory_iterator(bundle / "Contents" / "Resources", listed);
       !listed && it != fs::directory_iterator(); ++it) {
    installed += it->file_size();
  }
  std::printf("archive: %zu bytes; installed bundle: %zu bytes\n", archive.size(), installed);
  // RatioReporter prints nothing here unless both benchmarks reported a time.
  reporter.print_ratio("install 100 MB", "velmora_install_100MB", "tar -xzf", "tar_xzf_100MB");
  return 0;
}
