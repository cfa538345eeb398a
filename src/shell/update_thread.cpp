#include "shell/update_thread.h"

#include <filesystem>
#include <thread>
#include <utility>

#include "context/app_context.h"
#include "platform/posix/program_paths.h"
#include "shell/install_task.h"
#include "shell/updater_service.h"
#include "updater/install_leftovers.h"
#include "updater/updater.h"

namespace velmora {

std::atomic<bool> update_in_progress{false};

Wake sleep_interval(std::chrono::seconds interval) {
  // The standard library's sleep resumes after a signal for the time that remains.
  std::this_thread::sleep_for(interval);
  return Wake::Continue;
}

std::optional<updater::PendingUpdate> check_for_update(const ShellApp& app) {
  // The update thread runs the check to completion itself and waits for it: the check's
  // network work blocks this thread and no other.
  const auto service = app->service<UpdaterPlatformService>();
  if (!service || !service->state()) return std::nullopt;
  auto updater =
      service->state()->make_updater(app->context().product_info.version, service->options());
  if (!updater) {
    report_update_check_failure(updater.error().message);
    return std::nullopt;
  }
  auto offered = updater->check();
  if (!offered) {
    report_update_check_failure(offered.error().message);
    return std::nullopt;
  }
  return std::move(*offered);
}

void clear_install_leftovers() {
  const auto executable = posix::executable_path();
  if (!executable) return;
  const auto location = updater::install_location_for(*executable);
  if (!location) return;
  (void)updater::sweep_leftovers(updater::staging_places(*location));
}

MessageDialog build_update_prompt(const DialogService& dialogs,
                                  const updater::PendingUpdate& update) {
  MessageDialog prompt =
      dialogs.new_message("velmora. " + update.version + " is available. You have " +
                          update.current_version + ".\n\nThe app restarts after the update.");
  prompt.title = "Update available";
  prompt.kind = DialogKind::Info;
  prompt.confirm_label = std::string(kUpdateButton);
  prompt.cancel_label = std::string(kLaterButton);
  return prompt;
}

namespace {

void offer_update(const ShellApp& app, updater::PendingUpdate update) {
  // Raised before the prompt leaves this thread, so any lowering comes after it.
  update_in_progress.store(true);
  DialogService* dialogs = app->dialogs();
  if (dialogs == nullptr) return;  // registered at start-up; its absence is a build fault
  MessageDialog prompt = build_update_prompt(*dialogs, update);
  // A failed show means the event loop has ended: nothing is shown, the update is dropped and
  // the flag stays raised for the rest of the process.
  (void)dialogs->show(std::move(prompt),
                      [update = std::move(update), app](DialogAnswer answer) mutable {
                        on_update_answer(answer, std::move(update), std::move(app));
                      });
}

}  // namespace

void run_update_loop(const ShellApp& app, const UpdateLoopHooks& hooks) {
  while (true) {
    while (update_in_progress.load()) {
      if (hooks.sleep(UPDATE_CHECK_INTERVAL) == Wake::Stop) return;
    }
    if (auto update = hooks.check(app)) offer_update(app, std::move(*update));
    if (hooks.sleep(UPDATE_CHECK_INTERVAL) == Wake::Stop) return;
  }
}

void update_thread_main(ShellApp app) {
  // Only the first copy gets here: no other copy of this user installs meanwhile, and a running
  // installation of another copy holds its folders locked.
  clear_install_leftovers();
  run_update_loop(app);
  // The real sleeper never stops the loop.
  while (true) std::this_thread::sleep_for(UPDATE_CHECK_INTERVAL);
}

void on_update_answer(const DialogAnswer& answer, updater::PendingUpdate update, ShellApp app) {
  // Accepted exactly when the pressed button is the confirming one; "Later", closing the
  // dialog and a dialog that could not be shown all decline.
  if (answer.label == kUpdateButton) {
    spawn_install_task(std::move(update), std::move(app));
    return;
  }
  update_in_progress.store(false);
}

}  // namespace velmora
