// Work handed to the main thread once its event loop has ended: a waiting caller is answered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/gtk/main_thread.h"

namespace velmora::testing {
namespace {

// The mark is process-wide: the test runs in a child process of its own.
void call_after_the_loop_ended() {
  gtk::mark_main_thread();
  gtk::mark_main_loop_ended();
  auto answer = std::async(std::launch::async, [] {
    return gtk::call_on_main([]() -> std::expected<int, PlatformError> { return 1; });
  });
  if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) std::_Exit(2);
  std::_Exit(answer.get().has_value() ? 3 : 0);
}

TEST(MainThreadDeathTest, CallOnMainAfterTheLoopEndedAnswersWithAnError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(call_after_the_loop_ended(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::testing
