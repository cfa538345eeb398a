#include "program_runner.h"

#include <signal.h>

#include <cstdio>

#include "gui_harness.h"

namespace velmora::testing {

std::filesystem::path program_path() {
  return std::filesystem::path(VELMORA_BINARY_DIR) / "src/app/velmora";
}

std::optional<std::string> command_output(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  g_autofree gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr,
                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL),
                    nullptr, nullptr, &out, nullptr, &status, nullptr)) {
    return std::nullopt;
  }
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return std::string(out != nullptr ? out : "");
}

std::string hex_window_id(const std::string& id) {
  char hex[32];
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
  started_ = g_spawn_async_with_pipes(
      nullptr, argv.data(), env, static_cast<GSpawnFlags>(flags), nullptr, nullptr, &pid_, nullptr,
      options.out == ProgramStream::kCaptured ? &out_fd : nullptr,
      options.err == ProgramStream::kCaptured ? &err_fd : nullptr, nullptr);
  if (!started_) return;
  for (gint fd : {out_fd, err_fd}) {
    if (fd < 0) continue;
    GIOChannel* channel = g_io_channel_unix_new(fd);
    g_io_channel_set_close_on_unref(channel, TRUE);
    g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
    channels_.emplace_back(channel);
  }
  watch_ = g_child_watch_add(
      pid_,
      [](GPid, gint status, gpointer self) {
        auto* run = static_cast<ProgramRun*>(self);
        run->status_ = status;
        run->watch_ = 0;
      },
      this);
}

ProgramRun::~ProgramRun() {
  if (started_ && !status_) {
    kill(pid_, SIGKILL);  // only the process this test started
    wait_until([&] { return status_.has_value(); }, std::chrono::seconds(5));
  }
  if (watch_ != 0) g_source_remove(watch_);
  if (started_) g_spawn_close_pid(pid_);
}

std::optional<int> ProgramRun::wait_for_exit(std::chrono::milliseconds timeout) {
  if (!wait_until([&] { return status_.has_value(); }, timeout)) return std::nullopt;
  g_autoptr(GError) error = nullptr;
  if (g_spawn_check_wait_status(*status_, &error)) return 0;
  return error->domain == G_SPAWN_EXIT_ERROR ? error->code : -1;
}

std::string ProgramRun::output() {
  std::string text;
  for (const auto& channel : channels_) {
    while (true) {
      g_autofree gchar* chunk = nullptr;
      gsize length = 0;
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
    if (end != start) ids.push_back(found->substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ids;
}

std::vector<std::string> ProgramRun::portal_windows() const {
  return windows("--name", "^velmora\\.$");
}

void accept_update_prompt(ProgramRun& program) {
  std::vector<std::string> prompt;
  ASSERT_TRUE(wait_until(
      [&] { return !(prompt = program.windows("--name", "^Update available$")).empty(); },
      std::chrono::seconds(60)))
      << program.output();
  ASSERT_TRUE(wait_until([&] { return window_manager_lists(hex_window_id(prompt.front())); }));
  ASSERT_TRUE(command_succeeds({"xdotool", "windowactivate", "--sync", prompt.front()}));
  ASSERT_TRUE(command_succeeds({"xdotool", "key", "--clearmodifiers", "Return"}));
}

}  // namespace velmora::testing
