// The built program started whole, as a user starts it, for the tests that run it: in a
// temporary home folder, with its exit status and its windows as the X tools see them. Copies of
// the program share one single-instance socket, so a test holds a ProgramLock (program_lock.h)
// for as long as its copies run.
#pragma once

#include <glib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "test_folder.h"

namespace velmora::testing {

// The program as the build made it.
[[nodiscard]] std::filesystem::path program_path();

// The standard output of a command looked up on the search path (its error stream dropped), or
// nothing when it could not start or did not end with status 0.
[[nodiscard]] std::optional<std::string> command_output(std::vector<std::string> args);

// Whether such a command started and ended with status 0.
[[nodiscard]] inline bool command_succeeds(std::vector<std::string> args) {
  return command_output(std::move(args)).has_value();
}

// An X window id as xdotool lists it (decimal), the way wmctrl writes it ("0x%08lx").
[[nodiscard]] std::string hex_window_id(const std::string& id);

// Whether the window manager lists the window (a hex id): it closes only windows it manages.
[[nodiscard]] bool window_manager_lists(const std::string& hex_id);

// What happens to one of the program's output streams.
enum class ProgramStream { kInherited, kCaptured, kDiscarded };

// How the program is started, besides its home folder.
struct ProgramOptions {
  std::filesystem::path program;  // empty: program_path()
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> set_env;  // besides HOME and the XDG folders
  std::vector<std::string> unset_env;
  // A command that runs the program: the program path and args follow these words; it must
  // exec the program, so that pid() stays the program's own.
  std::vector<std::string> wrapper;
  ProgramStream out = ProgramStream::kInherited;
  ProgramStream err = ProgramStream::kCaptured;
};

// The runtime folder that ProgramRun gives the program in home (XDG_RUNTIME_DIR), where its
// single-instance socket lives: copies started with the same home meet there, others never.
[[nodiscard]] std::filesystem::path runtime_folder(const std::filesystem::path& home);

// One start of the program with home as its home folder and the XDG folders under it. The program
// leads a process group of its own, which what it starts stays in (the web engine's processes, a
// restarted copy, the installer). When the ProgramRun goes, the group is killed if the test left
// the program running, and the ProgramRun waits until the group has ended: the web engine's
// processes write into home for a moment after the program itself has gone. A group still alive
// after a minute is killed. The program is reaped only then, so that its pid, and with it the
// group's id, stays its own until the group has ended.
class ProgramRun {
 public:
  explicit ProgramRun(const std::filesystem::path& home, ProgramOptions options = {});
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  [[nodiscard]] bool started() const { return started_; }
  [[nodiscard]] GPid pid() const { return pid_; }
  [[nodiscard]] bool running() const { return started_ && !exit_code(); }
  // The exit code once the process has ended within timeout (-1 when a signal ended it).
  [[nodiscard]] std::optional<int> wait_for_exit(std::chrono::milliseconds timeout);
  // What the program wrote to its captured streams so far, standard output first.
  [[nodiscard]] std::string output();
  // The ids of the program's windows that "xdotool search --all --pid <pid> <option> <pattern>"
  // lists, in its order.
  [[nodiscard]] std::vector<std::string> windows(const std::string& option,
                                                 const std::string& pattern) const;
  // The ids of the program's portal windows (named "velmora.").
  [[nodiscard]] std::vector<std::string> portal_windows() const;

 private:
  struct ChannelUnref {
    void operator()(GIOChannel* channel) const { g_io_channel_unref(channel); }
  };

  // The exit code once the program has ended (-1 when a signal ended it), without reaping it.
  [[nodiscard]] std::optional<int> exit_code() const;

  GPid pid_ = 0;
  bool started_ = false;
  std::vector<std::unique_ptr<GIOChannel, ChannelUnref>> channels_;
};

// Waits (up to a minute) for the program's update prompt and accepts it with its default
// button, "Update", by pressing Return in it; a test failure when either does not happen.
void accept_update_prompt(ProgramRun& program);

}  // namespace velmora::testing
