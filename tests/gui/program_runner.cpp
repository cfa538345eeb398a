/*
 * Starts the built program for the whole-program tests and watches it through the X tools.
 * ProgramRun's constructor gives each run its own runtime and XDG folders under the home, makes
 * the program lead a process group of its own and keeps nonblocking channels on the streams it
 * captures. exit_code peeks at the child with WNOWAIT so that it stays unreaped, and the
 * destructor kills the group if the program still runs, then reaps it only after end_group.
 * command_output carries the xdotool and wmctrl calls behind windows() and accept_update_prompt.
 */
#include "program_runner.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "gui_harness.h"
#include "process_group.h"

namespace velmora::testing {

std::filesystem::path program_path() {
  return std::filesystem::path(VELMORA_BINARY_DIR) / "src/app/velmora";
}

std::optional<std::string> command_output(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  // The pointers lead into args, which is taken by value and so lives until the spawn has
  // returned.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  g_autofree gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  // A nonzero status or an ending by signal fails this check, so both give nothing, as a failed
  // start does.
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return std::string(out != nullptr ? out : "");
}

std::string hex_window_id(const std::string& id) {
  char hex[32];
  // For example, xdotool's "41943047" becomes "0x02800007"; an id that is not a number makes stoul
  // throw.
  std::snprintf(hex, sizeof hex, "0x%08lx", std::stoul(id));
  return hex;
}

bool window_manager_lists(const std::string& hex_id) {
  auto listed = command_output({"wmctrl", "-l"});
  return listed && listed->find(hex_id) != std::string::npos;
}

std::filesystem::path runtime_folder(const std::filesystem::path& home) { return home / ".run"; }

ProgramRun::ProgramRun(const std::filesystem::path& home, ProgramOptions options) {
  const auto runtime = runtime_folder(home);
  std::error_code ignored;
  // Errors are ignored, so an existing folder is kept; the permissions are then replaced with
  // owner-only access in either case.
  std::filesystem::create_directory(runtime, ignored);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::replace, ignored);
  g_auto(GStrv) env = g_get_environ();
  env = g_environ_setenv(env, "XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
  env = g_environ_setenv(env, "HOME", home.c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CONFIG_HOME", (home / ".config").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_DATA_HOME", (home / ".data").c_str(), TRUE);
  env = g_environ_setenv(env, "XDG_CACHE_HOME", (home / ".cache").c_str(), TRUE);
  for (const auto& [name, value] : options.set_env) {
    env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  }
  for (const auto& name : options.unset_env) env = g_environ_unsetenv(env, name.c_str());

  std::vector<std::string> args = std::move(options.args);
  // The final order is wrapper words, then the program, then args: wrapper {"unshare", "--mount"}
  // with args {"--x"} gives "unshare --mount <program> --x".
  args.insert(args.begin(),
              options.program.empty() ? program_path().string() : options.program.string());
  args.insert(args.begin(), options.wrapper.begin(), options.wrapper.end());
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int flags = G_SPAWN_DO_NOT_REAP_CHILD;
  if (options.out == ProgramStream::kDiscarded) flags |= G_SPAWN_STDOUT_TO_DEV_NULL;
  if (options.err == ProgramStream::kDiscarded) flags |= G_SPAWN_STDERR_TO_DEV_NULL;
  gint out_fd = -1;
  gint err_fd = -1;
  // A group of its own, before anything of it runs.
  auto own_group = [](gpointer) { ::setpgid(0, 0); };
  started_ = g_spawn_async_with_pipes(
      nullptr, argv.data(), env, static_cast<GSpawnFlags>(flags), own_group, nullptr, &pid_,
      nullptr, options.out == ProgramStream::kCaptured ? &out_fd : nullptr,
      options.err == ProgramStream::kCaptured ? &err_fd : nullptr, nullptr);
  if (!started_) return;
  // A stream that is not captured leaves its descriptor at -1 and gets no channel. out_fd comes
  // first, so output() reads standard output before errors.
  for (gint fd : {out_fd, err_fd}) {
    if (fd < 0) continue;
    GIOChannel* channel = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(channel, TRUE);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    channels_.emplace_back(channel);
  }
}

ProgramRun::~ProgramRun() {
  if (!started_) return;
  // Left running by the test: the program and all it started go at once.
  if (!exit_code()) ::kill(-pid_, SIGKILL);
  end_group(pid_);
  ::waitpid(pid_, nullptr, 0);  // only now may its pid, the group's id, name another process
  g_spawn_close_pid(pid_);
}

std::optional<int> ProgramRun::exit_code() const {
  siginfo_t info{};
  // WNOWAIT leaves the child unreaped, so its pid, and with it the group's id, stays its own.
  // Under WNOHANG, an si_pid of 0 means it is still running.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return -1;  // reaped by someone else: it has ended, how is unknown
  }
  if (info.si_pid == 0) return std::nullopt;
  return info.si_code == CLD_EXITED ? info.si_status : -1;
}

std::optional<int> ProgramRun::wait_for_exit(std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return exit_code().has_value(); }, timeout)) return std::nullopt;
  // Nothing here reaps the child, so this second call sees the same ended state that the wait saw.
  return exit_code();
}

std::string ProgramRun::output() {
  std::string text;
  for (const auto& channel : channels_) {
    while (true) {
      g_autofree gchar* chunk = nullptr;
      gsize length = 0;
      // Any status other than normal, or an empty read, ends the loop, so the call returns what is
      // there now without waiting for the stream to close.
      if (g_io_channel_read_to_end(channel.get(), &chunk, &length, nullptr) != G_IO_STATUS_NORMAL ||
          length == 0) {
        break;
      }
      text.append(chunk, length);
    }
  }
  return text;
}

std::vector<std::string> ProgramRun::windows(const std::string& option,
                                             const std::string& pattern) const {
  std::vector<std::string> ids;
  auto found = command_output(
      {"xdotool", "search", "--all", "--pid", std::to_string(pid_), option, pattern});
  if (!found) return ids;
  std::size_t start = 0;
  while (start < found->size()) {
    const auto end = found->find('\n', start);
    // Empty lines are skipped; "12\n34\n" gives {"12", "34"}, and the loop stops once start
    // reaches the end.
    if (end != start) ids.push_back(found->substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

std::vector<std::string> ProgramRun::portal_windows() const {
  // The dot is escaped and the pattern anchored, so only the exact name "velmora." matches.
  return windows("--name", "^velmora\\.$");
}

void accept_update_prompt(ProgramRun& program) {
  std::vector<std::string> prompt;
  ASSERT_TRUE(wait_until(
      [&] { return !(prompt = program.windows("--name", "^Update available$")).empty(); },
      std::chrono::seconds(60)))
      << program.output();
  // The prompt is activated only once the window manager lists it, and the --sync activation
  // completes before Return is sent to it.
  ASSERT_TRUE(wait_until([&] { return window_manager_lists(hex_window_id(prompt.front())); }));
  ASSERT_TRUE(command_succeeds({"xdotool", "windowactivate", "--sync", prompt.front()}));
  ASSERT_TRUE(command_succeeds({"xdotool", "key", "--clearmodifiers", "Return"}));
}

}  // namespace velmora::testing
