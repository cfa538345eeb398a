// The restart after an accepted update, whole: a test build of the program (its own update key,
// an update server on 127.0.0.1, a test CA), installed into a temporary prefix, is offered a
// newer version; the prompt is accepted with a key press; the signed archive replaces the
// program's own folder; the old process ends with 0 and the new version starts with the same
// arguments and the environment the old copy was started with.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "file_text.h"
#include "gui_harness.h"
#include "program_lock.h"
#include "program_runner.h"
#include "signed_release.h"
#include "update_server.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFrameSetting = "WEBKIT_DISABLE_DMABUF_RENDERER";

// The user's own frame setting when the program is started, if any. The shell sets one for
// itself when the user has none; the new copy must not take that one for the user's.
struct UserFrameSetting {
  const char* name;
  std::optional<std::string> value;
};

void PrintTo(const UserFrameSetting& setting, std::ostream* out) { *out << setting.name; }

class RestartProgram : public ::testing::TestWithParam<UserFrameSetting> {};

TEST_P(RestartProgram, AnAcceptedUpdateReplacesTheProgramsFolderAndStartsTheNewVersion) {
  const fs::path build = VELMORA_RESTART_TEST_DIR;
  if (!fs::exists(build / "bin" / "velmora")) {
    GTEST_SKIP() << "the restart test build is missing (it needs minisign and openssl)";
  }
  if (!window_manager_running()) GTEST_SKIP() << "focusing the prompt needs a window manager";
  ProgramLock lock;
  TestFolder home;
  ASSERT_FALSE(home.path().empty());

  // The test build, installed as a user installs velmora.
  const fs::path prefix = home.path() / "prefix";
  ASSERT_TRUE(command_succeeds({VELMORA_CMAKE_COMMAND, "--install", VELMORA_BINARY_DIR,
                                "--component", "restart-test", "--prefix", prefix.string()}));
  const fs::path program_dir = prefix / "lib" / "velmora";

  // The new version: a program that writes its arguments and its environment into its own
  // folder.
  const fs::path release = home.path() / "release" / "velmora";
  const Release signed_release =
      make_release(home.path(), "release",
                   "#!/bin/sh\nhere=\"$(dirname \"$0\")\"\n"
                   "env > \"$here/environment\" && "
                   "printf '%s\\n' \"$@\" > \"$here/relaunched.part\" && "
                   "mv \"$here/relaunched.part\" \"$here/relaunched\"\n",
                   build);

  fs::create_directories(home.path() / "server");
  UpdateServer server(home.path() / "server", restart_build_certificates(build),
                      VELMORA_RESTART_TEST_PORT);
  ASSERT_TRUE(server.running()) << "port " << VELMORA_RESTART_TEST_PORT << " is taken";
  offer(server, signed_release);

  ProgramOptions options;
  options.program = prefix / "bin" / "velmora";
  options.args = {"first", "second argument"};
  const UserFrameSetting& setting = GetParam();
  if (setting.value) {
    options.set_env.emplace_back(kFrameSetting, *setting.value);
  } else {
    options.unset_env.emplace_back(kFrameSetting);
  }
  ProgramRun program(home.path(), options);
  ASSERT_TRUE(program.started());

  ASSERT_NO_FATAL_FAILURE(accept_update_prompt(program));

  EXPECT_EQ(program.wait_for_exit(std::chrono::seconds(60)), 0) << program.output();
  ASSERT_TRUE(
      wait_until([&] { return fs::exists(program_dir / "relaunched"); }, std::chrono::seconds(20)))
      << program.output();
  EXPECT_EQ(read_file(program_dir / "relaunched"), "first\nsecond argument\n");
  std::string environment(1, '\n');  // every line then starts after a line break
  environment += read_file(program_dir / "environment");
  const std::string line = std::string("\n") + kFrameSetting + "=";
  if (setting.value) {
    EXPECT_NE(environment.find(line + *setting.value + "\n"), std::string::npos) << environment;
  } else {
    EXPECT_EQ(environment.find(line), std::string::npos) << environment;
  }
  EXPECT_EQ(read_file(prefix / "bin" / "velmora"), read_file(release / "velmora"));
  EXPECT_EQ(read_file(program_dir / "velmora.bundle"), "velmora\n");
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().path, "/velmora.tar.gz");
}

INSTANTIATE_TEST_SUITE_P(UserSettings, RestartProgram,
                         ::testing::Values(UserFrameSetting{"NoFrameSetting", std::nullopt},
                                           UserFrameSetting{"TheUsersOwnOne", "1"}),
                         [](const ::testing::TestParamInfo<UserFrameSetting>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace velmora::testing
