// Key presses in the built program, typed as a user types them (xdotool under a window manager):
// each Ctrl, Ctrl+Shift and Ctrl+Alt press reaches the focused page exactly once, a shortcut the
// page prevents runs no menu item, and one it leaves runs its item once.
//
// The pages tell what they saw by sending a beacon to "/seen/<page>/<key>" (a beacon is sent
// even when the page is left at once): the test counts those requests, and a reload (the Reload
// item, Ctrl+R) shows as a second request for the page itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "program_lock.h"
#include "program_runner.h"
#include "tls_pages.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool run(std::vector<std::string> args) { return command_output(std::move(args)).has_value(); }

// Keeps every key pressed for the tab: a modifier by its code, any other key by the modifiers
// held and its code; once loaded again, the page reports all it saw before. A key pressed with
// Ctrl held is also reported at once. "/block" prevents Ctrl+R and goes on to "/keys" after
// Ctrl+K; "/keys" prevents nothing.
std::string keys_page(const std::string& name) {
  return "<!DOCTYPE html><title>" + name +
         "</title><body style='margin:0;height:100vh'><script>"
         "var page = '" +
         name +
         "';"
         "navigator.sendBeacon('/load/' + page + '/' + (sessionStorage[page] || ''));"
         "addEventListener('keydown', function (e) {"
         "  var modifier = /^(Control|Shift|Alt|Meta)$/.test(e.key);"
         "  var seen = modifier ? e.code :"
         "      (e.ctrlKey ? 'c' : '') + (e.shiftKey ? 's' : '') + (e.altKey ? 'a' : '') + '-' +"
         "      e.code;"
         "  sessionStorage[page] = (sessionStorage[page] ? sessionStorage[page] + ',' : '') + seen;"
         "  if (!e.ctrlKey || modifier) return;"
         "  navigator.sendBeacon('/seen/' + page + '/' + seen);"
         "  if (page === 'block' && e.code === 'KeyR') e.preventDefault();"
         "  if (page === 'block' && e.code === 'KeyK') setTimeout(function () {"
         "    location.href = '/keys'; }, 300);"
         "});</script></body>";
}

class KeysProgram : public TrustedPagesTest {
 protected:
  std::size_t requests_for(const TlsPageServer& pages, const std::string& path) {
    return static_cast<std::size_t>(std::ranges::count_if(
        pages.requests(), [&](const auto& request) { return request.path == path; }));
  }
};

// Clicks the middle of the window, which gives the page the keyboard focus.
bool click_page(const std::string& window) {
  auto text = command_output({"xdotool", "getwindowgeometry", "--shell", window});
  if (!text) return false;
  const auto value = [&](const std::string& name) {
    const auto at = text->find(name + "=");
    return at == std::string::npos ? 0 : std::stoi(text->substr(at + name.size() + 1));
  };
  return run({"xdotool", "windowactivate", "--sync", window}) &&
         run({"xdotool", "mousemove", "--window", window, std::to_string(value("WIDTH") / 2),
              std::to_string(value("HEIGHT") / 2)}) &&
         run({"xdotool", "click", "1"});
}

TEST_F(KeysProgram, EveryPressReachesThePageOnceAndShortcutsRunOnlyUnprevented) {
  if (!on_private_display()) return;  // the keyboard: a display of its own
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "focusing a window needs a window manager";
  ProgramLock lock;
  TlsPageServer& pages = *pages_;
  pages.add_page("/block", keys_page("block"));
  pages.add_page("/keys", keys_page("keys"));

  ProgramOptions options;
  options.args = {pages.url("/block")};
  options.set_env = {{"NO_AT_BRIDGE", "1"}};
  options.wrapper = wrapper_;
  ProgramRun program(home_.path(), std::move(options));
  ASSERT_TRUE(program.started());
  std::vector<std::string> windows;
  ASSERT_TRUE(wait_until([&] {
    windows = program.portal_windows();
    return windows.size() == 1 && window_manager_lists(hex_window_id(windows.front()));
  })) << program.output();
  const std::string window = windows.front();
  ASSERT_TRUE(wait_until([&] { return requests_for(pages, "/block") == 1; }, 30s));
  const auto loads = [&](const std::string& page) { return requests_for(pages, "/" + page); };

  // The page has the focus once a press of Ctrl+K reaches it after a click.
  ASSERT_TRUE(wait_until(
      [&] {
        if (!click_page(window) || !run({"xdotool", "key", "--clearmodifiers", "ctrl+k"}))
          return false;
        return wait_until([&] { return requests_for(pages, "/seen/block/c-KeyK") > 0; }, 1s);
      },
      30s))
      << program.output();
  // Prevented by the page: the page sees Ctrl+R once and the window does not reload. Ctrl+K
  // after it leaves for "/keys", so once "/keys" is asked for, the Ctrl+R press is settled.
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+r"}));
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+k"}));
  ASSERT_TRUE(wait_until([&] { return loads("keys") == 1; }));
  EXPECT_EQ(requests_for(pages, "/seen/block/c-KeyR"), 1U);
  EXPECT_EQ(loads("block"), 1U) << "the prevented Ctrl+R reloaded the page";

  // Plain Ctrl, Ctrl+Shift (a second modifier pressed while Ctrl is down reaches the page too,
  // so two presses are with the page at once) and Ctrl+Alt; some with a menu item (Redo, Select
  // All), some without. Each with every key press the page sees for it, modifiers included.
  struct Press {
    const char* keys;
    const char* seen;  // the key itself
    const char* all;
  };
  const Press presses[] = {
      {"ctrl+j", "c-KeyJ", "ControlLeft,c-KeyJ"},
      {"ctrl+shift+a", "cs-KeyA", "ControlLeft,ShiftLeft,cs-KeyA"},
      {"ctrl+plus", "cs-Equal", "ControlLeft,ShiftLeft,cs-Equal"},
      {"ctrl+shift+z", "cs-KeyZ", "ControlLeft,ShiftLeft,cs-KeyZ"},
      {"ctrl+alt+t", "ca-KeyT", "ControlLeft,AltLeft,ca-KeyT"},
      {"ctrl+alt+shift+u", "csa-KeyU", "ControlLeft,AltLeft,ShiftLeft,csa-KeyU"},
      {"ctrl+a", "c-KeyA", "ControlLeft,c-KeyA"},
      {"ctrl+bracketright", "c-BracketRight", "ControlLeft,c-BracketRight"},
  };
  for (const Press& press : presses) {
    ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", press.keys}));
  }
  EXPECT_TRUE(wait_until([&] {
    return requests_for(pages, std::string("/seen/keys/") + std::rbegin(presses)->seen) > 0;
  }));
  // The unprevented Ctrl+R runs Reload once: the page is asked for a second time, and then
  // reports every press it saw, Ctrl+R last.
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+r"}));
  EXPECT_TRUE(wait_until([&] { return loads("keys") >= 2; })) << program.output();
  // Presses that came back to the page again would show by now.
  wait_until([] { return false; }, 2s);
  std::string all;
  for (const Press& press : presses) {
    EXPECT_EQ(requests_for(pages, std::string("/seen/keys/") + press.seen), 1U) << press.keys;
    all += std::string(all.empty() ? "" : ",") + press.all;
  }
  EXPECT_EQ(requests_for(pages, "/load/keys/" + all + ",ControlLeft,c-KeyR"), 1U)
      << "the page did not see each press once before it reloaded: " << [&] {
           std::string found;
           for (const auto& request : pages.requests())
             if (request.path.starts_with("/load/keys")) found += request.path + " ";
           return found;
         }();
  EXPECT_EQ(loads("keys"), 2U) << "Reload ran more than once";
  EXPECT_TRUE(program.running());
}

}  // namespace
}  // namespace velmora::testing
