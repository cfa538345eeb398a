// The update thread: checks for a newer version at start and twelve hours after each check,
// and offers one it finds in a prompt that does not wait for the user.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/application.h"
#include "updater/pending_update.h"

namespace velmora {

// Raised while an update prompt is unanswered and while an accepted update is downloaded,
// verified and installed; no check is made meanwhile. Only plain loads and stores are used.
extern std::atomic<bool> update_in_progress;

// The length of every sleep of the update thread.
inline constexpr std::chrono::seconds UPDATE_CHECK_INTERVAL{43'200};

// Whether the update loop goes on after a sleep. The real sleep always goes on; tests stop the
// loop with Stop.
enum class Wake { Continue, Stop };
using UpdateSleeper = std::function<Wake(std::chrono::seconds)>;
// One check: the offered update, or nothing for no update and for every failure.
using UpdateChecker = std::function<std::optional<updater::PendingUpdate>(const ShellApp& app)>;

// Sleeps the whole interval (a sleep interrupted by a signal goes on for the rest).
[[nodiscard]] Wake sleep_interval(std::chrono::seconds interval);

// Asks the registered updater service for a newer version than ProductInfo's. Blocks the calling
// thread for the network work. Every failure gives nothing and writes its cause in one line on
// standard error; nothing is shown or kept.
[[nodiscard]] std::optional<updater::PendingUpdate> check_for_update(const ShellApp& app);

struct UpdateLoopHooks {
  UpdateSleeper sleep = sleep_interval;
  UpdateChecker check = check_for_update;
};

// The loop of the update thread: wait while an offer is handled, check, offer what the check
// found, sleep. Returns only when the sleeper says Stop (the real one never does).
void run_update_loop(const ShellApp& app, const UpdateLoopHooks& hooks = {});

// Removes the working folders that installations of this program left when they ended without
// finishing, beside the program's folder and in the temporary folder.
void clear_install_leftovers();

// The body of the update thread started by the set-up step: clears the leftovers of earlier
// installations, then runs the update loop. Never returns.
[[noreturn]] void update_thread_main(ShellApp app);

inline constexpr std::string_view kUpdateButton = "Update";
inline constexpr std::string_view kLaterButton = "Later";

// The update prompt for an offered update: title "Update available", kind information, the
// buttons "Update" (default) and "Later".
[[nodiscard]] MessageDialog build_update_prompt(const DialogService& dialogs,
                                                const updater::PendingUpdate& update);

// The prompt's answer handler: "Update" starts the install task with the update and the handle;
// any other ending lowers update_in_progress and drops both.
void on_update_answer(const DialogAnswer& answer, updater::PendingUpdate update, ShellApp app);

}  // namespace velmora
