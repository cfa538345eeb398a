// The web views' data store persists: a cookie with a lifetime is still sent after the
// application has ended and started again; a session cookie is not. Each run is this test
// program again, in a process of its own, with the same data folder.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>

#include "gui_harness.h"
#include "program_runner.h"
#include "shell/portal_window.h"

namespace velmora::testing {
namespace {

constexpr const char* kStep = "VELMORA_TEST_STORE_STEP";

// One run of the application: "set" gives the page its cookies, "check" sees what is sent.
class DataStoreRun : public AppSuite<DataStoreRun> {
 protected:
  static void SetUpTestSuite() {
    AppSuite::SetUpTestSuite();
    server_->add_page("/echo", "<!doctype html><title>echo</title><pre id=sent>{cookie}</pre>");
  }
};

TEST_F(DataStoreRun, Step) {
  const char* step = g_getenv(kStep);
  if (step == nullptr) GTEST_SKIP() << "a step of DataStore.CookieWithALifetimeSurvivesARestart";
  auto window = open_portal_window(test_->app, "main", *Url::parse(server_->url("/echo")));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(**window, server_->url("/echo")));
  if (std::string(step) == "set") {
    ASSERT_TRUE(evaluate(**window,
                         "document.cookie = 'session=kept; max-age=864000; path=/';"
                         "document.cookie = 'transient=gone; path=/'; true"));
    // A second load sends both: the network side holds them before this run ends.
    ASSERT_TRUE((*window)->navigate(*Url::parse(server_->url("/echo"))));
    EXPECT_TRUE(wait_until([&] {
      const auto sent = evaluate(**window, "document.getElementById('sent').textContent");
      return sent && sent->find("session=kept") != std::string::npos &&
             sent->find("transient=gone") != std::string::npos;
    }));
  } else {
    const auto sent = evaluate(**window, "document.getElementById('sent').textContent");
    ASSERT_TRUE(sent);
    EXPECT_NE(sent->find("session=kept"), std::string::npos) << *sent;
    EXPECT_EQ(sent->find("transient"), std::string::npos) << *sent;
  }
}

// Runs one step in a new process; true when it passed. The step's web engine processes write
// into `data` for a moment after it has ended: its ProgramRun waits for them.
bool run_step(const std::filesystem::path& data, const char* step, std::string* output) {
  std::error_code error;
  ProgramOptions options;
  options.program = std::filesystem::read_symlink("/proc/self/exe", error);
  options.args = {"--gtest_filter=DataStoreRun.Step"};
  options.set_env = {{kStep, step}, {"VELMORA_TEST_DATA_HOME", data.string()}};
  options.out = ProgramStream::kCaptured;
  options.err = ProgramStream::kDiscarded;
  ProgramRun run(data, std::move(options));
  const auto status = run.wait_for_exit(std::chrono::minutes(2));
  *output = run.output();
  return status == 0;
}

TEST(DataStore, CookieWithALifetimeSurvivesARestart) {
  if (g_getenv(kStep) != nullptr) GTEST_SKIP();
  TestFolder data("velmora-store");
  ASSERT_FALSE(data.path().empty());
  std::string output;
  ASSERT_TRUE(run_step(data.path(), "set", &output)) << output;
  // The store's files: the cookies in SQLite beside the engine's other data.
  EXPECT_TRUE(std::filesystem::exists(data.path() / "velmora" / "cookies.sqlite"));
  EXPECT_TRUE(run_step(data.path(), "check", &output)) << output;
}

}  // namespace
}  // namespace velmora::testing
