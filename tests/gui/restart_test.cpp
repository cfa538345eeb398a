// The restart on the real GTK platform: asked for from another thread while the loop runs, or
// while the loop is already ending, the application goes through its shut-down, starts the
// executable again with the same arguments and ends with status 0. The executable here is the
// shell, whose arguments leave a mark; each case runs in a child process of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "context/app_context.h"
#include "context/asset_table.h"
#include "gui_harness.h"
#include "platform/gtk/gtk_application.h"
#include "platform/gtk/gtk_platform.h"
#include "program_runner.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

enum class AskedFrom { ThreadWhileRunning, MainThreadWhileEnding, ThreadWhileEnding };

struct RestartCase {
  const char* name;
  AskedFrom from;
};
void PrintTo(const RestartCase& c, std::ostream* out) { *out << c.name; }

// Asks for the restart in its exit work, once the loop has ended.
class RestartWhileEnding final : public Service {
 public:
  explicit RestartWhileEnding(AskedFrom from) : from_(from) {}
  std::expected<void, PlatformError> start(Application&) override { return {}; }
  void exit(Application& app) override {
    if (from_ == AskedFrom::MainThreadWhileEnding) {
      app.restart();
      return;
    }
    if (from_ != AskedFrom::ThreadWhileEnding) return;
    // The thread stays in restart for good; the shut-down goes on once the mark is set.
    std::thread([&app] { app.restart(); }).detach();
    auto& gtk_app = static_cast<gtk::GtkShellApplication&>(app);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!gtk_app.restart_requested()) {
      if (std::chrono::steady_clock::now() > deadline) std::_Exit(3);
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  AskedFrom from_;
};

// In the child: the whole life of an application whose restart starts "sh -c" writing marker.
[[noreturn]] void live_and_restart(AskedFrom from, const fs::path& marker) {
  auto platform = gtk::make_gtk_platform(
      {"velmora", "-c", "echo \"$0\" > '" + marker.string() + "'", "again"}, "/bin/sh");
  auto builder = platform->new_builder();
  builder->add_service(std::make_shared<RestartWhileEnding>(from));
  builder->add_opener_service();
  builder->add_dialog_service();
  builder->set_setup([from](const ShellApp& app) {
    // Kept running without a window until it is asked to end.
    g_application_hold(G_APPLICATION(static_cast<gtk::GtkShellApplication&>(*app).native()));
    if (from == AskedFrom::ThreadWhileRunning) {
      std::thread([app] { app->restart(); }).detach();
    } else {
      app->quit();
    }
  });
  auto context = build_app_context(std::make_unique<AssetTable>(AssetTable::start_page()));
  if (!context) std::_Exit(10);
  auto app = builder->build(std::make_shared<const AppContext>(std::move(*context)));
  if (!app) std::_Exit(11);
  std::_Exit(builder->run(*app, {}));
}

class Restart : public ::testing::TestWithParam<RestartCase> {};

TEST_P(Restart, ShutsDownThenStartsTheExecutableWithTheSameArgumentsAndEndsWithZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child runs this test again from its start: it finds the marker's path in the
  // environment that the parent set.
  constexpr const char* kMarkerVariable = "VELMORA_TEST_RESTART_MARKER";
  std::optional<TestFolder> folder;
  fs::path marker;
  if (const char* given = g_getenv(kMarkerVariable)) {
    marker = given;
  } else {
    folder.emplace();
    marker = folder->path() / "restarted";
    g_setenv(kMarkerVariable, marker.c_str(), TRUE);
  }
  EXPECT_EXIT(live_and_restart(GetParam().from, marker), ::testing::ExitedWithCode(0), "");
  g_unsetenv(kMarkerVariable);
  ASSERT_TRUE(wait_until([&] { return fs::exists(marker) && fs::file_size(marker) > 0; }, 10s))
      << "the executable was not started again";
  std::ifstream in(marker);
  std::string first_argument;
  std::getline(in, first_argument);
  EXPECT_EQ(first_argument, "again");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, Restart,
    ::testing::Values(RestartCase{"ThreadWhileRunning", AskedFrom::ThreadWhileRunning},
                      RestartCase{"MainThreadWhileEnding", AskedFrom::MainThreadWhileEnding},
                      RestartCase{"ThreadWhileEnding", AskedFrom::ThreadWhileEnding}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
