#include "context/context_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <stdexcept>
#include <thread>

#include "fake_assets.h"

namespace velmora {
namespace {

using Kind = ContextThreadError::Kind;

TEST(ContextThread, DeliversTheFinishedContext) {
  auto context = build_context_on_thread(testing::start_page_assets());
  ASSERT_TRUE(context.has_value()) << context.error().message();
  EXPECT_EQ(*context, *build_app_context(testing::start_page_assets()));
  ASSERT_NE(context->assets, nullptr);
  EXPECT_TRUE(context->assets->lookup_asset("/index.html").has_value());
}

// The build runs on a thread of its own whose stack is 8 MiB.
TEST(ContextThread, BuildRunsOnAThreadWithAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::thread::id builder;
  auto context = run_on_context_thread([&]() -> std::expected<AppContext, ContextBuildError> {
    builder = std::this_thread::get_id();
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
      pthread_attr_getstacksize(&attr, &stack);
      pthread_attr_destroy(&attr);
    }
    return build_app_context(testing::start_page_assets());
  });
  ASSERT_TRUE(context.has_value());
  EXPECT_NE(builder, std::this_thread::get_id());
  EXPECT_EQ(stack, 8'388'608u);
  EXPECT_EQ(kContextThreadStackSize, 8'388'608u);
}

// Every way the build can end abnormally arrives as the record of an abnormal end, with the
// build's report; no exception leaves the thread.
TEST(ContextThread, AbnormalEndsAreRecorded) {
  struct Case {
    const char* name;
    ContextBuild build;
    std::string report;
  };
  Case cases[] = {
      {"error result",
       [] {
         return std::expected<AppContext, ContextBuildError>(
             std::unexpect, ContextBuildError{"the built-in version does not parse"});
       },
       "the built-in version does not parse"},
      {"exception",
       []() -> std::expected<AppContext, ContextBuildError> {
         throw std::runtime_error("pattern did not compile");
       },
       "pattern did not compile"},
      {"foreign exception", []() -> std::expected<AppContext, ContextBuildError> { throw 7; },
       "unknown failure"},
  };
  for (auto& c : cases) {
    auto result = run_on_context_thread(std::move(c.build));
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error().kind, Kind::BuildEndedAbnormally) << c.name;
    EXPECT_EQ(result.error().report, c.report) << c.name;
    EXPECT_EQ(result.error().message(), c.report) << c.name;
  }
}

// A thread that cannot be created is told apart from a failed build, with the system's error;
// the build never runs. An impossible stack size stands in for exhausted resources.
TEST(ContextThread, ThreadThatCannotStartCarriesTheSystemError) {
  bool ran = false;
  auto result = run_on_context_thread(
      [&]() -> std::expected<AppContext, ContextBuildError> {
        ran = true;
        return build_app_context(testing::start_page_assets());
      },
      std::size_t{1} << 50);
  ASSERT_FALSE(result.has_value());
  EXPECT_FALSE(ran);
  EXPECT_EQ(result.error().kind, Kind::ThreadNotStarted);
  EXPECT_NE(result.error().system_error.value(), 0);
  EXPECT_EQ(result.error().message(),
            "unable to create thread with 8MiB stack: " + result.error().system_error.message());
}

// The asset value is released when the thread does not run, and handed on when it does.
TEST(ContextThread, AssetValueIsNeverLeaked) {
  auto assets = std::make_shared<int>(0);
  std::weak_ptr<int> watch = assets;
  auto result = run_on_context_thread(
      [held = std::move(assets)]() -> std::expected<AppContext, ContextBuildError> {
        return build_app_context(testing::start_page_assets());
      },
      std::size_t{1} << 50);
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace velmora
