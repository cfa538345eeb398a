// Verification of a 100 MB update archive by the updater against `minisign -V` on the same
// files. Prints each one's time and the ratio (ours / minisign).
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base64_text.h"
#include "child_process.h"
#include "file_text.h"
#include "test_folder.h"
#include "tool_comparison.h"
#include "updater/update_verify.h"

namespace {

namespace fs = std::filesystem;
using velmora::bench::RatioReporter;
using velmora::bench::run;
using velmora::testing::base64;
using velmora::testing::read_file;
// 100u << 20 = 104,857,600 bytes.
constexpr std::size_t kArchiveBytes = 100u << 20;

}  // namespace

// The archive, key pair and signature are all made before registration, because the lambdas
// capture pub, sig, archive, signature and public_key by reference.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (sodium_init() < 0) return 1;
  const velmora::testing::TestFolder folder("velmora-verify-bench");
  if (folder.path().empty()) return 1;
  const fs::path& dir = folder.path();
  const fs::path archive_path = dir / "update.tar.gz";
  {
    // The random bytes live in this block alone, so the 100 MiB buffer is freed once the file is
    // written.
    std::vector<unsigned char> bytes(kArchiveBytes);
    randombytes_buf(bytes.data(), bytes.size());
    std::ofstream(archive_path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  const auto pub = (dir / "key.pub").string();
  const auto key = (dir / "key.sec").string();
  const auto sig = (dir / "update.tar.gz.minisig").string();
  // minisign -G -W makes a key pair with no password, and -S signs with a trusted comment whose
  // version field matches the "2.0.0" the updater's check is given below.
  if (run({"minisign", "-G", "-W", "-p", pub, "-s", key}) != 0 ||
      run({"minisign", "-S", "-s", key, "-m", archive_path.string(), "-x", sig, "-t",
           "timestamp:1\tfile:update.tar.gz\tversion:2.0.0"}) != 0) {
    std::fprintf(stderr, "minisign could not make the key or the signature\n");
    return 1;
  }
  // The archive is held in memory for the updater, while the signature and public key files are
  // passed as Base64 of their whole text.
  const std::string archive = read_file(archive_path);
  const std::string signature = base64(read_file(sig));
  const std::string public_key = base64(read_file(pub));

  benchmark::RegisterBenchmark(
      "velmora_verify_100MB",
      [&](benchmark::State& state) {
        // The span only views the string's bytes, so each verification reads the same 100 MiB
        // without copying it.
        const std::span<const std::uint8_t> bytes(
            reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size());
        for (auto _ : state) {
          const auto result =
              velmora::updater::verify_update({bytes, signature, public_key, "2.0.0",
                                               velmora::updater::SignedVersionRule::Required});
          if (!result) state.SkipWithError(result.error().message.c_str());
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();
  // The minisign figure includes starting the process and reading the file from disk on every
  // iteration.
  benchmark::RegisterBenchmark("minisign_V_100MB",
                               [&](benchmark::State& state) {
                                 for (auto _ : state) {
                                   if (run({"minisign", "-V", "-q", "-p", pub, "-m",
                                            archive_path.string(), "-x", sig}) != 0) {
                                     state.SkipWithError("minisign -V failed");
                                   }
                                 }
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("verify 100 MB", "velmora_verify_100MB", "minisign -V", "minisign_V_100MB");
  return 0;
}
