// The built program with two windows open, "main" and "w2", ended every way a user or the
// system ends it: Ctrl+Q, the Quit item of the menu, Ctrl+W in each window until the last has
// gone, SIGTERM and SIGINT. Each way is an orderly quit: status 0, both windows' records in the
// window-state file, the socket file gone.
//
// The second window is one the page asks for: "main" shows an https page of localhost, served
// here with a certificate of a test CA, and a click on it opens "w2". The program sees the test
// CA as the system's trust store through a private mount namespace of its own.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "gui_harness.h"
#include "program_runner.h"
#include "shell/single_instance.h"
#include "shell/window_state_file.h"
#include "tls_pages.h"

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

bool run(std::vector<std::string> args) { return command_output(std::move(args)).has_value(); }

enum class QuitWay { CtrlQ, MenuItem, CloseEachWindow, Terminate, Interrupt };

struct QuitCase {
  const char* name;
  QuitWay way;
};

void PrintTo(const QuitCase& c, std::ostream* out) { *out << c.name; }

class QuitProgram : public TrustedPagesTest, public ::testing::WithParamInterface<QuitCase> {};

// Clicks the window at a point given as fractions of its size.
bool click(const std::string& window, double fx, double fy) {
  auto text = command_output({"xdotool", "getwindowgeometry", "--shell", window});
  if (!text) return false;
  const auto value = [&](const std::string& name) {
    const auto at = text->find(name + "=");
    return at == std::string::npos ? 0 : std::stoi(text->substr(at + name.size() + 1));
  };
  const int x = static_cast<int>(value("WIDTH") * fx);
  const int y = static_cast<int>(value("HEIGHT") * fy);
  return run({"xdotool", "windowactivate", "--sync", window}) &&
         run({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y)}) &&
         run({"xdotool", "click", "1"});
}

// Opens the window's menu from its button beside the window buttons (160 pixels left of the
// window's top right corner in the default theme) and chooses Quit, the last item of the
// application's own submenu, which comes first: Down selects that submenu, Right opens it at
// About, and two more steps pass Hide to Quit. The keys queue behind the click, which opens the
// menu before they are read.
bool click_menu_quit(const std::string& window) {
  auto text = command_output({"xdotool", "getwindowgeometry", "--shell", window});
  if (!text) return false;
  const auto at = text->find("WIDTH=");
  if (at == std::string::npos) return false;
  const int width = std::stoi(text->substr(at + 6));
  return run({"xdotool", "mousemove", "--window", window, std::to_string(width - 160), "28"}) &&
         run({"xdotool", "click", "1"}) &&
         run({"xdotool", "key", "Down", "Right", "Down", "Down", "Return"});
}

TEST_P(QuitProgram, EndsInOrderWithBothWindowsSaved) {
  if (!on_private_display()) return;  // pointer and keyboard: a display of its own
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "focusing a window needs a window manager";
  const fs::path runtime = runtime_folder(home_.path());
  // "/one" opens "/two" in a new window on the first click anywhere on it.
  TlsPageServer& pages = *pages_;
  pages.add_page("/one",
                 "<!DOCTYPE html><title>one</title><body style='margin:0;height:100vh'>"
                 "<script>var opened = false; document.addEventListener('click', function () {"
                 " if (!opened) { opened = true; window.open('/two'); } });</script></body>");
  pages.add_page("/two", "<!DOCTYPE html><title>two</title><body></body>");

  ProgramOptions options;
  options.args = {pages.url("/one")};
  options.set_env = {{"NO_AT_BRIDGE", "1"}};
  options.wrapper = wrapper_;
  ProgramRun program(home_.path(), std::move(options));
  ASSERT_TRUE(program.started());
  const fs::path socket = runtime / socket_file_name(config::kIdentifier);

  std::vector<std::string> windows;
  ASSERT_TRUE(wait_until([&] {
    windows = program.portal_windows();
    return windows.size() == 1 && window_manager_lists(hex_window_id(windows.front()));
  })) << program.output();
  EXPECT_TRUE(fs::exists(socket));
  // The page opens "w2" on the first click that reaches it once it has loaded.
  ASSERT_TRUE(wait_until(
      [&] {
        if (!click(windows.front(), 0.5, 0.6)) return false;
        return wait_until([&] { return program.portal_windows().size() == 2; }, 1s);
      },
      30s))
      << program.output();

  const std::string main_window = windows.front();
  switch (GetParam().way) {
    case QuitWay::CtrlQ:
      ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", main_window}));
      ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+q"}));
      break;
    case QuitWay::MenuItem:
      ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", main_window}));
      ASSERT_TRUE(click_menu_quit(main_window));
      break;
    case QuitWay::CloseEachWindow:
      // "w2" first, then "main": each close keeps its window's record, the last ends the program.
      for (const auto& window : program.portal_windows()) {
        if (window == main_window) continue;
        ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", window}));
        ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+w"}));
      }
      ASSERT_TRUE(wait_until([&] { return program.portal_windows().size() == 1; }))
          << "Ctrl+W did not close the second window";
      ASSERT_TRUE(run({"xdotool", "windowactivate", "--sync", main_window}));
      ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+w"}));
      break;
    case QuitWay::Terminate:
      ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
      break;
    case QuitWay::Interrupt:
      ASSERT_EQ(::kill(program.pid(), SIGINT), 0);
      break;
  }
  EXPECT_EQ(program.wait_for_exit(20s), 0) << program.output();

  const fs::path file = home_.path() / ".config" / config::kIdentifier / ".window-state.json";
  std::ifstream in(file, std::ios::binary);
  auto records = parse_geometry_file(std::string(std::istreambuf_iterator<char>(in), {}));
  ASSERT_TRUE(records) << "the window-state file is missing or unreadable";
  EXPECT_TRUE(records->contains("main"));
  EXPECT_TRUE(records->contains("w2"));
  EXPECT_FALSE(fs::exists(socket));
}

INSTANTIATE_TEST_SUITE_P(Ways, QuitProgram,
                         ::testing::Values(QuitCase{"CtrlQ", QuitWay::CtrlQ},
                                           QuitCase{"MenuItem", QuitWay::MenuItem},
                                           QuitCase{"CloseEachWindow", QuitWay::CloseEachWindow},
                                           QuitCase{"Terminate", QuitWay::Terminate},
                                           QuitCase{"Interrupt", QuitWay::Interrupt}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
