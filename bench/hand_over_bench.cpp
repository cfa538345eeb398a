// The second-launch hand-over as a user meets it: from the exec of a second copy of the program
// to the navigation request of the running copy's window, beside a bare client that connects to
// the same socket and writes the same message. The difference is what the second copy spends
// before it hands over (loading, building the context, starting its first service).
//
// Beside that, exec to exit: the second launch from its exec to its end, with its CPU time and
// its peak memory, against the bare client program (hand_over_bare_client) doing the same; the
// ratios are printed at the end. VELMORA_BENCH_PROGRAM names another build of the program to
// measure (an earlier one, for a before-and-after).
//
// Needs a display (the running copy shows its window): run it under xvfb-run -a. The end of each
// hand-over is seen as the running copy's web view connecting to a local listener that stands in
// for the address (the page never loads; its connection is all that is measured).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "config/build_config.h"
#include "launch/hand_over_message.h"
#include "launch/launch_role.h"
#include "platform/posix/local_socket.h"
#include "process_group.h"
#include "test_folder.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace velmora::posix;
using Clock = std::chrono::steady_clock;

// Listens on the loopback (both families, one port); a navigation to https://localhost:<port>/
// connects here.
class Witness {
 public:
  Witness() {
    Fd v4(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(v4.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(v4.get(), 64) != 0 ||
        ::getsockname(v4.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    fds_.push_back(std::move(v4));
    Fd v6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_addr = in6addr_loopback;
    address6.sin6_port = htons(port_);
    if (v6.valid() &&
        ::bind(v6.get(), reinterpret_cast<sockaddr*>(&address6), sizeof address6) == 0 &&
        ::listen(v6.get(), 64) == 0) {
      fds_.push_back(std::move(v6));
    }
  }
  [[nodiscard]] unsigned port() const { return port_; }

  // Waits for a connection; false after the time-out.
  bool wait(std::chrono::milliseconds timeout) {
    std::vector<pollfd> waits;
    for (const auto& fd : fds_) waits.push_back({fd.get(), POLLIN, 0});
    return ::poll(waits.data(), waits.size(), static_cast<int>(timeout.count())) > 0;
  }
  // Takes every waiting connection and the ones that follow within quiet.
  void drain(std::chrono::milliseconds quiet) {
    do {
      for (const auto& fd : fds_) {
        while (true) {
          Fd connection(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
          if (!connection.valid()) break;
        }
      }
    } while (wait(quiet));
  }

 private:
  std::vector<Fd> fds_;
  unsigned port_ = 0;
};

struct Setup {
  fs::path program;
  std::optional<testing::TestFolder> home_folder;
  fs::path home;
  fs::path runtime;
  fs::path socket;
  pid_t first = -1;
  Witness witness;
  std::vector<std::string> env;
  int round = 0;
  bool ready = false;
};

Setup& setup() {
  static Setup* s = [] {
    auto* made = new Setup;
    const char* other = std::getenv("VELMORA_BENCH_PROGRAM");
    made->program = other != nullptr ? other : VELMORA_PROGRAM;
    if (std::getenv("DISPLAY") == nullptr || made->witness.port() == 0) return made;
    made->home_folder.emplace("velmora-bench");
    if (made->home_folder->path().empty()) return made;
    made->home = made->home_folder->path();
    made->runtime = made->home / "run";
    ::mkdir(made->runtime.c_str(), 0700);
    made->socket = made->runtime / socket_file_name(config::kIdentifier);
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.starts_with("HOME=") || entry.starts_with("XDG_")) continue;
      made->env.push_back(entry);
    }
    made->env.push_back("HOME=" + made->home.string());
    made->env.push_back("XDG_RUNTIME_DIR=" + made->runtime.string());
    made->env.push_back("XDG_CONFIG_HOME=" + (made->home / ".config").string());
    made->env.push_back("XDG_DATA_HOME=" + (made->home / ".data").string());
    made->env.push_back("XDG_CACHE_HOME=" + (made->home / ".cache").string());
    made->env.push_back("NO_AT_BRIDGE=1");
    return made;
  }();
  return *s;
}

pid_t spawn(const Setup& s, const std::vector<std::string>& args, const fs::path& program = {},
            bench::Group group = bench::Group::kShared) {
  std::vector<std::string> argv = {program.empty() ? s.program.string() : program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return bench::start_quietly(std::move(argv), s.env, true, group);
}

// Starts the running copy once and waits until it listens and its window has taken one
// hand-over.
bool ensure_first_copy(Setup& s) {
  if (s.ready) return true;
  if (s.home.empty()) return false;
  // Its web engine processes write into its home until they end: a group of its own tells when.
  s.first = spawn(s, {}, {}, bench::Group::kOwn);
  if (s.first < 0) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (!fs::exists(s.socket)) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The window "main" exists once a hand-over navigates it.
  while (Clock::now() < deadline) {
    if (auto client = connect_to(s.socket)) {
      const std::vector<std::string> args = {
          s.program.string(), "https://localhost:" + std::to_string(s.witness.port()) + "/warm"};
      (void)send_all(*client, encode_hand_over("/", args));
    }
    if (s.witness.wait(std::chrono::milliseconds(500))) {
      s.witness.drain(std::chrono::milliseconds(300));
      s.ready = true;
      return true;
    }
  }
  return false;
}

// Whether the running copy is up; the benchmark is skipped when it could not be started.
bool first_copy_running(Setup& s, benchmark::State& state) {
  if (ensure_first_copy(s)) return true;
  state.SkipWithError("the running copy could not be started (a display is needed)");
  return false;
}

std::string next_address(Setup& s) {
  return "https://localhost:" + std::to_string(s.witness.port()) + "/r" + std::to_string(++s.round);
}

void BM_HandOverBySecondLaunch(benchmark::State& state) {
  Setup& s = setup();
  if (!first_copy_running(s, state)) return;
  for (auto _ : state) {
    const std::string address = next_address(s);
    const auto start = Clock::now();
    const pid_t second = spawn(s, {address});
    const bool seen = s.witness.wait(std::chrono::seconds(10));
    const auto end = Clock::now();
    int status = 0;
    ::waitpid(second, &status, 0);
    if (!seen || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the hand-over did not arrive");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    s.witness.drain(std::chrono::milliseconds(200));
  }
}

void BM_HandOverByBareClient(benchmark::State& state) {
  Setup& s = setup();
  if (!first_copy_running(s, state)) return;
  char cwd[4096];
  const std::string directory = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "";
  for (auto _ : state) {
    const std::vector<std::string> args = {s.program.string(), next_address(s)};
    const auto start = Clock::now();
    {
      auto client = connect_to(s.socket);
      if (!client || !send_all(*client, encode_hand_over(directory, args))) {
        state.SkipWithError("the socket did not take the message");
        return;
      }
    }
    const bool seen = s.witness.wait(std::chrono::seconds(10));
    const auto end = Clock::now();
    if (!seen) {
      state.SkipWithError("the hand-over did not arrive");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    s.witness.drain(std::chrono::milliseconds(200));
  }
}

// One process from its exec to its end: wall time, CPU time and peak memory.
struct ExecFigures {
  double seconds = 0;
  double cpu_seconds = 0;
  double peak_mib = 0;
  int runs = 0;
  void add(double wall, const rusage& usage) {
    seconds += wall;
    cpu_seconds += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    peak_mib = std::max(peak_mib, static_cast<double>(usage.ru_maxrss) / 1024.0);
    ++runs;
  }
};
ExecFigures second_launch_figures;
ExecFigures bare_client_figures;

void exec_to_exit(benchmark::State& state, bool bare, ExecFigures& figures) {
  Setup& s = setup();
  if (!first_copy_running(s, state)) return;
  for (auto _ : state) {
    const std::string address = next_address(s);
    const auto start = Clock::now();
    const pid_t child =
        bare ? spawn(s, {s.socket.string(), s.program.string(), address}, VELMORA_BARE_CLIENT)
             : spawn(s, {address});
    int status = 0;
    rusage usage{};
    const bool ended = child > 0 && ::wait4(child, &status, 0, &usage) == child;
    const auto end = Clock::now();
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the launch did not end with status 0");
      return;
    }
    const double wall = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(wall);
    figures.add(wall, usage);
    // The running copy's navigation, so that the next launch meets a quiet copy.
    (void)s.witness.wait(std::chrono::seconds(10));
    s.witness.drain(std::chrono::milliseconds(200));
  }
  if (figures.runs > 0) {
    state.counters["cpu_ms"] = figures.cpu_seconds / figures.runs * 1000;
    state.counters["peak_MiB"] = figures.peak_mib;
  }
}

void BM_SecondLaunchExecToExit(benchmark::State& state) {
  exec_to_exit(state, false, second_launch_figures);
}
void BM_BareClientExecToExit(benchmark::State& state) {
  exec_to_exit(state, true, bare_client_figures);
}

BENCHMARK(BM_SecondLaunchExecToExit)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_BareClientExecToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_HandOverBySecondLaunch)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK(BM_HandOverByBareClient)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace velmora

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const auto& launch = velmora::second_launch_figures;
  const auto& bare = velmora::bare_client_figures;
  if (launch.runs > 0 && bare.runs > 0) {
    const double launch_ms = launch.seconds / launch.runs * 1000;
    const double bare_ms = bare.seconds / bare.runs * 1000;
    std::printf(
        "second launch, exec to exit: %.1f ms (CPU %.1f ms, peak %.1f MiB); bare client: %.1f ms "
        "(CPU %.1f ms, peak %.1f MiB); ratio %.1fx\n",
        launch_ms, launch.cpu_seconds / launch.runs * 1000, launch.peak_mib, bare_ms,
        bare.cpu_seconds / bare.runs * 1000, bare.peak_mib, launch_ms / bare_ms);
  }
  velmora::Setup& s = velmora::setup();
  if (s.first > 0) {
    ::kill(s.first, SIGTERM);  // the copy this benchmark started: an orderly quit
    // Reaped once its group has ended: till then its pid, the group's id, is its own.
    velmora::testing::end_group(s.first);
    int status = 0;
    ::waitpid(s.first, &status, 0);
  }
  s.home_folder.reset();
  return 0;
}
