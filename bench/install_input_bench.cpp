// The privileged installer's input reader taking a 256 MiB archive through a pipe, against a
// plain read loop over the same bytes into a buffer of the whole size. Both read from a writer
// thread on the other end of the pipe. Prints each one's time and the ratio (reader / loop).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/fd.h"
#include "tool_comparison.h"
#include "updater/install_input.h"

namespace {

using velmora::posix::Fd;
constexpr std::size_t kArchiveBytes = std::size_t{256} << 20;
const std::string kSignature(300, 'S');  // about a minisign signature's Base64 text

// A pipe whose writer thread sends the framed signature and archive, then closes its end.
class FramedPipe {
 public:
  explicit FramedPipe(const std::vector<std::uint8_t>& archive) {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) return;
    reader_ = Fd(ends[0]);
    writer_ = std::thread([writer = Fd(ends[1]), &archive] {
      (void)velmora::updater::write_install_input(writer.get(), kSignature, archive);
    });
  }
  ~FramedPipe() {
    (void)reader_.close();  // a reader that stopped early ends the writer with EPIPE
    if (writer_.joinable()) writer_.join();
  }
  FramedPipe(const FramedPipe&) = delete;
  FramedPipe& operator=(const FramedPipe&) = delete;

  [[nodiscard]] int reader() const { return reader_.get(); }

 private:
  Fd reader_;
  std::thread writer_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::uint8_t> archive(kArchiveBytes);
  for (std::size_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<std::uint8_t>(i * 131);

  benchmark::RegisterBenchmark(
      "velmora_install_input_256MiB",
      [&](benchmark::State& state) {
        for (auto _ : state) {
          const FramedPipe pipe(archive);
          const auto input = velmora::updater::read_install_input(pipe.reader(), kArchiveBytes);
          if (!input || input->archive.size() != kArchiveBytes) {
            state.SkipWithError("the reader did not take the whole archive");
          }
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();
  benchmark::RegisterBenchmark(
      "read_loop_256MiB",
      [&](benchmark::State& state) {
        std::vector<std::uint8_t> into(8 + kSignature.size() + 8 + kArchiveBytes);
        for (auto _ : state) {
          const FramedPipe pipe(archive);
          std::size_t filled = 0;
          for (;;) {
            const ssize_t n = ::read(pipe.reader(), into.data() + filled, into.size() - filled);
            if (n <= 0) break;
            filled += static_cast<std::size_t>(n);
          }
          if (filled != into.size()) state.SkipWithError("the loop did not take every byte");
        }
      })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5)
      ->UseRealTime();

  velmora::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  reporter.print_ratio("read 256 MiB from a pipe", "velmora_install_input_256MiB", "read loop",
                       "read_loop_256MiB");
  return 0;
}
