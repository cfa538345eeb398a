// The update thread's loop, its prompt and the prompt's answer, with the sleep and the check
// replaced so that the loop runs at once and its order can be read.
#include "shell/update_thread.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace velmora {
namespace {

using fake::FakeApp;

updater::PendingUpdate offer(std::string version = "1.2.0") {
  updater::PendingUpdate update;
  update.version = std::move(version);
  update.current_version = "1.1.0";
  update.download_url = fake::url("https://127.0.0.1:1/velmora.tar.gz");
  return update;
}

// Runs the loop with a scripted check and a sleeper that records each sleep, runs the action
// planned for that wake-up and stops after the last planned one.
class UpdateLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { update_in_progress.store(false); }
  void TearDown() override {
    update_in_progress.store(false);
    // An unanswered prompt's handler and an unrun install task hold the application.
    app->drop_pending_work();
  }

  void run(std::deque<std::optional<updater::PendingUpdate>> checks,
           std::vector<std::function<void()>> at_wake) {
    UpdateLoopHooks hooks;
    hooks.check = [&](const ShellApp&) {
      events.push_back("check");
      if (checks.empty()) return std::optional<updater::PendingUpdate>{};
      auto next = std::move(checks.front());
      checks.pop_front();
      return next;
    };
    std::size_t sleeps = 0;
    hooks.sleep = [&](std::chrono::seconds length) {
      events.push_back(length == UPDATE_CHECK_INTERVAL ? "sleep" : "short sleep");
      if (sleeps == at_wake.size()) return Wake::Stop;
      if (at_wake[sleeps]) at_wake[sleeps]();
      ++sleeps;
      return Wake::Continue;
    };
    run_update_loop(app, hooks);
  }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::vector<std::string> events;
};

TEST_F(UpdateLoopTest, ChecksAtOnceThenAfterEverySleepAndNeverWhileAnOfferIsOpen) {
  auto& dialogs = app->fake_dialogs();
  dialogs.on_show([&](const MessageDialog&) {
    events.push_back("prompt");
    EXPECT_TRUE(update_in_progress.load());  // raised before the prompt leaves the thread
  });
  run({std::nullopt, offer(), std::nullopt},
      {{}, {}, {}, [&] {
         dialogs.answer(0, {DialogAnswerKind::Cancelled, "Later"});
       }});
  // No update, then an offer: the prompt does not hold the loop, which keeps sleeping while it
  // is unanswered (30 hours and more) and checks again at the first wake-up after "Later".
  EXPECT_EQ(events, (std::vector<std::string>{"check", "sleep", "check", "prompt", "sleep", "sleep",
                                              "sleep", "check", "sleep"}));
  EXPECT_FALSE(update_in_progress.load());
}

TEST_F(UpdateLoopTest, ThePromptNamesBothVersionsAndOffersUpdateAndLater) {
  run({offer("1.2.0")}, {});
  const auto shown = app->fake_dialogs().shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, "Update available");
  EXPECT_EQ(shown[0].text,
            "velmora. 1.2.0 is available. You have 1.1.0.\n\nThe app restarts after the update.");
  EXPECT_EQ(shown[0].kind, DialogKind::Info);
  EXPECT_EQ(shown[0].confirm_label, "Update");
  EXPECT_EQ(shown[0].cancel_label, "Later");
}

TEST_F(UpdateLoopTest, UpdateStartsTheInstallTaskAndKeepsTheFlagRaised) {
  run({offer()}, {[&] {
                    app->fake_dialogs().answer(0, {DialogAnswerKind::Confirmed, "Update"});
                  },
                  {},
                  {}});
  EXPECT_EQ(events, (std::vector<std::string>{"check", "sleep", "sleep", "sleep", "sleep"}));
  EXPECT_TRUE(update_in_progress.load());
  EXPECT_EQ(app->queued_tasks(), 1u);  // the install task, on the run time, not yet run
}

TEST_F(UpdateLoopTest, EveryOtherEndingOfThePromptDeclines) {
  for (const DialogAnswer& answer :
       {DialogAnswer{DialogAnswerKind::Cancelled, "Later"},
        DialogAnswer{DialogAnswerKind::Dismissed, ""},
        // Only the pressed label counts, not what the service calls the answer.
        DialogAnswer{DialogAnswerKind::Confirmed, "update"}}) {
    SCOPED_TRACE(answer.label);
    update_in_progress.store(true);
    on_update_answer(answer, offer(), app);
    EXPECT_FALSE(update_in_progress.load());
  }
  EXPECT_EQ(app->queued_tasks(), 0u);
}

TEST_F(UpdateLoopTest, APromptThatCannotBeShownLeavesTheFlagRaisedForGood) {
  app->fake_dialogs().fail_show();
  run({offer(), offer()}, {{}, {}});
  EXPECT_EQ(events, (std::vector<std::string>{"check", "sleep", "sleep", "sleep"}));
  EXPECT_TRUE(update_in_progress.load());
}

TEST_F(UpdateLoopTest, WithoutARegisteredServiceTheCheckGivesNothing) {
  EXPECT_FALSE(check_for_update(app).has_value());
}

}  // namespace
}  // namespace velmora
