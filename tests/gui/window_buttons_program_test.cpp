// The floating window buttons and the ☰ menu in the built program, used as a user uses them
// (xdotool under a window manager, on a display of the test's own): the menu's items act on the
// window it was opened from, the page's top bar keeps its controls clear of the buttons on the
// side the desktop's button layout names, the menu button draws no square, About opens once and
// full screen hides the buttons.
//
// The pages tell what they saw by beacons to the page server; the buttons are found in the
// screen's pixels as the columns of the window's top that differ from the page's colour.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

bool run(std::vector<std::string> args) { return command_succeeds(std::move(args)); }

struct Rgb {
  int r, g, b;
  [[nodiscard]] bool near(const Rgb& other) const {
    return std::abs(r - other.r) + std::abs(g - other.g) + std::abs(b - other.b) <= 12;
  }
};
constexpr Rgb kPageColour{0x2a, 0x5d, 0xb0};  // the pages' own ground; their theme colour is red

// A page with a top bar of class "cfp-top" holding a control at each end, drawn in the page's
// colour so that only the window buttons stand out. Every page reports
// each showing ("/shown/<name>", also from the page cache), being left ("/left/<name>"), a click
// on a control ("/clicked/<name>/<id>") and, when the room for the window buttons is known, where
// its controls are and how wide it is
// ("/room/<name>/<side>/<width>/<padding>/<left x>/<right x>/<centre y>/<page width>").
std::string bar_page(const std::string& name, const std::string& then = "") {
  return "<!DOCTYPE html><title>" + name +
         "</title><meta name='theme-color' content='#c02020'>"
         "<style>html,body{margin:0;background:#2a5db0;height:100%}"
         ".cfp-top{display:flex;justify-content:space-between;align-items:center;height:44px;"
         "box-sizing:border-box;background:#2a5db0}"
         "button{width:90px;height:30px;margin:0;border:0;background:#2a5db0;outline:none}</style>"
         "<div class='cfp-top'><button id='alerts' aria-label='Alerts'></button>"
         "<button id='profile' aria-label='Profile'></button></div><script>"
         "var page = '" +
         name +
         "';"
         "addEventListener('pageshow', function () { navigator.sendBeacon('/shown/' + page); });"
         "addEventListener('pagehide', function () { navigator.sendBeacon('/left/' + page); });"
         "document.querySelectorAll('button').forEach(function (b) {"
         "  b.addEventListener('click', function () {"
         "    navigator.sendBeacon('/clicked/' + page + '/' + b.id); });"
         "});"
         "var told = '';"
         "setInterval(function () {"
         "  var room = window.__velmora_button_room;"
         "  if (!room) return;"
         "  var bar = document.querySelector('.cfp-top'), style = getComputedStyle(bar);"
         "  var pad = parseFloat(room.side === 'left' ? style.paddingLeft : style.paddingRight);"
         "  var a = document.getElementById('alerts').getBoundingClientRect();"
         "  var p = document.getElementById('profile').getBoundingClientRect();"
         "  var text = '/room/' + page + '/' + room.side + '/' + room.width + '/' + pad + '/' +"
         "      Math.round(a.left + a.width / 2) + '/' + Math.round(p.left + p.width / 2) + '/' +"
         "      Math.round(a.top + a.height / 2) + '/' + innerWidth;"
         "  if (text !== told) { told = text; navigator.sendBeacon(text); }"
         "}, 100);" +
         then + "</script>";
}

// The top of a window as the screen shows it.
class TopOfWindow {
 public:
  // rows: how many rows from the top; 0: all of the window.
  static std::optional<TopOfWindow> capture(const std::string& window, int rows = 90) {
    auto text = command_output({"xdotool", "getwindowgeometry", "--shell", window});
    if (!text) return std::nullopt;
    const auto value = [&](const std::string& name) {
      const auto at = text->find(name + "=");
      return at == std::string::npos ? 0 : std::stoi(text->substr(at + name.size() + 1));
    };
    const int width = value("WIDTH");
    if (width < 100 || value("HEIGHT") < 50) return std::nullopt;
    GdkPixbuf* shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), value("X"), value("Y"), width,
                                   rows > 0 ? rows : value("HEIGHT"));
    if (shot == nullptr) return std::nullopt;
    return TopOfWindow(shot);
  }
  [[nodiscard]] int width() const { return gdk_pixbuf_get_width(shot_.get()); }
  [[nodiscard]] int height() const { return gdk_pixbuf_get_height(shot_.get()); }
  [[nodiscard]] Rgb at(int x, int y) const {
    const guchar* p = gdk_pixbuf_read_pixels(shot_.get()) +
                      y * gdk_pixbuf_get_rowstride(shot_.get()) +
                      x * gdk_pixbuf_get_n_channels(shot_.get());
    return {p[0], p[1], p[2]};
  }

  // Where the page begins inside the window's frame: the first pixel in the page's colour from
  // the top (in the middle) and from the left (below the top bar).
  [[nodiscard]] std::pair<int, int> page_origin() const {
    int x = 0;
    int y = 0;
    while (y < 20 && !at(width() / 2, y).near(kPageColour)) ++y;
    while (x < 20 && !at(x, 70).near(kPageColour)) ++x;
    return {x, y};
  }

  struct Box {
    int left, top, right, bottom;  // inclusive
  };
  // The buttons: runs of columns in the page's top 56 rows that hold a pixel off the page's
  // colour, from left to right, each with the rows it covers.
  [[nodiscard]] std::vector<Box> buttons() const {
    const auto [x0, y0] = page_origin();
    std::vector<Box> found;
    for (int x = x0 + 1; x < width() - x0 - 1; ++x) {
      int top = -1;
      int bottom = -1;
      for (int y = y0; y < y0 + 56; ++y) {
        if (at(x, y).near(kPageColour)) continue;
        if (top < 0) top = y;
        bottom = y;
      }
      if (top < 0) continue;
      if (!found.empty() && found.back().right == x - 1) {
        Box& box = found.back();
        box.right = x;
        box.top = std::min(box.top, top);
        box.bottom = std::max(box.bottom, bottom);
      } else {
        found.push_back({x, top, x, bottom});
      }
    }
    return found;
  }

 private:
  explicit TopOfWindow(GdkPixbuf* shot) : shot_(shot) {}
  gtk::GObjectPtr<GdkPixbuf> shot_;
};

class WindowButtonsProgram : public TrustedPagesTest {
 protected:
  std::size_t requests_for(const std::string& path) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        pages_->requests(), [&](const auto& request) { return request.path == path; }));
  }
  // The latest request whose path starts with prefix, without it.
  std::optional<std::string> latest(const std::string& prefix) const {
    const auto& all = pages_->requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if (it->path.starts_with(prefix)) return it->path.substr(prefix.size());
    }
    return std::nullopt;
  }

  // The page's latest report of its room for the buttons on side: the room it was told, the top
  // bar's padding there, its controls' centres (left x, right x, y) and the page's width; empty
  // before a full one.
  std::vector<int> room_report(const std::string& name, const std::string& side) const {
    std::vector<int> values;
    const auto room = latest("/room/" + name + "/" + side + "/");
    if (!room) return values;
    for (std::size_t at = 0; at <= room->size();) {
      const auto end = std::min(room->find('/', at), room->size());
      values.push_back(std::atoi(room->substr(at, end - at).c_str()));
      at = end + 1;
    }
    if (values.size() != 6) values.clear();
    return values;
  }

  // Waits until the page's top bar is padded as far as the drawn buttons reach from the page's
  // edge on their side (x0: where the page begins in the window), and little more: the room may
  // be told again as the window settles. The fitting report goes to report.
  ::testing::AssertionResult room_fits_buttons(const std::string& name, bool left,
                                               const std::vector<TopOfWindow::Box>& buttons, int x0,
                                               std::vector<int>& report) const {
    const std::string side = left ? "left" : "right";
    int reach = 0;
    const bool fits = wait_until([&] {
      report = room_report(name, side);
      if (report.empty()) return false;
      reach = left ? buttons.back().right + 1 - x0 : x0 + report[5] - buttons.front().left;
      return report[1] >= reach && report[1] <= reach + 16;
    });
    if (fits) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the top bar was never padded for the buttons' reach on the " << side << " (" << reach
           << " px, and up to 16 more); the page's latest report: "
           << latest("/room/" + name + "/" + side + "/").value_or("none");
  }

  // The desktop's button layout, in the home's GTK settings; empty: GTK's default.
  void set_button_layout(const std::string& layout) {
    const fs::path folder = home_.path() / ".config" / "gtk-3.0";
    std::error_code ignored;
    fs::remove(folder / "settings.ini", ignored);
    if (layout.empty()) return;
    fs::create_directories(folder);
    std::ofstream(folder / "settings.ini")
        << "[Settings]\ngtk-decoration-layout=" << layout << "\n";
  }

  // Starts the program on the page at path and waits until its window is managed and the page
  // has been shown; the window's id, or empty.
  std::string start(const std::string& path) {
    ProgramOptions options;
    options.args = {pages_->url(path.c_str())};
    options.set_env = {{"NO_AT_BRIDGE", "1"}};
    options.wrapper = wrapper_;
    program_ = std::make_unique<ProgramRun>(home_.path(), std::move(options));
    if (!program_->started()) return {};
    std::vector<std::string> windows;
    if (!wait_until(
            [&] {
              windows = program_->portal_windows();
              return windows.size() == 1 && window_manager_lists(hex_window_id(windows.front()));
            },
            30s)) {
      return {};
    }
    if (!wait_until([&] { return requests_for("/shown" + path) > 0; }, 30s)) return {};
    run({"xdotool", "windowactivate", "--sync", windows.front()});
    return windows.front();
  }

  // The buttons once they are drawn (by default the window buttons and ☰: four).
  std::vector<TopOfWindow::Box> buttons_of(const std::string& window, std::size_t count = 4) {
    std::vector<TopOfWindow::Box> found;
    wait_until([&] {
      auto top = TopOfWindow::capture(window);
      if (top) found = top->buttons();
      return found.size() == count;
    });
    return found;
  }

  static bool click_at(const std::string& window, int x, int y) {
    return run({"xdotool", "mousemove", "--window", window, std::to_string(x),
                std::to_string(y)}) &&
           run({"xdotool", "click", "1"});
  }

  // The program's visible windows: the portal window, and the menus and dialogs it shows.
  std::vector<std::string> shown() const { return program_->windows("--onlyvisible", ""); }

  std::unique_ptr<ProgramRun> program_;
};

// The ☰ button among the buttons: beside the window buttons, on the page's side of them.
TopOfWindow::Box menu_button(const std::vector<TopOfWindow::Box>& buttons, bool left_layout) {
  return left_layout ? buttons.back() : buttons.front();
}

TEST_F(WindowButtonsProgram, GoItemsPickedFromTheMenuActOnTheWindow) {
  if (!on_private_display()) return;
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "focus needs a window manager";
  ProgramLock lock;
  // "/one" goes on to "/two" once, so that both have a history entry to go to.
  pages_->add_page("/one",
                   bar_page("one",
                            "if (!sessionStorage.went) { sessionStorage.went = 1;"
                            " setTimeout(function () { location.href = '/two'; }, 200); }"),
                   {{"Cache-Control", "no-store"}});
  pages_->add_page("/two", bar_page("two"), {{"Cache-Control", "no-store"}});
  const std::string window = start("/one");
  ASSERT_FALSE(window.empty()) << (program_ ? program_->output() : "");
  ASSERT_TRUE(wait_until([&] { return requests_for("/shown/two") == 1; }, 30s));
  const auto buttons = buttons_of(window);
  ASSERT_EQ(buttons.size(), 4U);
  const auto menu = menu_button(buttons, false);
  const int menu_x = (menu.left + menu.right) / 2;
  const int menu_y = (menu.top + menu.bottom) / 2;

  // The menu bar's top-level menus, from the top: the application menu, File, Edit, View, Go.
  const auto open_go = [&] {
    return click_at(window, menu_x, menu_y) && wait_until([&] { return shown().size() > 1; }, 5s) &&
           run({"xdotool", "key", "Down", "Down", "Down", "Down", "Down", "Right"});
  };
  struct Case {
    const char* what;
    int downs;  // from the first item, Back
    const char* seen;
    std::size_t count;
  };
  const Case by_keys[] = {
      {"Back", 0, "/shown/one", 2},
      {"Forward", 1, "/shown/two", 2},
  };
  for (const Case& pick : by_keys) {
    ASSERT_TRUE(open_go()) << pick.what;
    std::vector<std::string> keys = {"xdotool", "key"};
    for (int i = 0; i < pick.downs; ++i) keys.emplace_back("Down");
    keys.emplace_back("Return");
    ASSERT_TRUE(run(keys));
    EXPECT_TRUE(wait_until([&] { return requests_for(pick.seen) == pick.count; }))
        << pick.what << " picked with the keyboard did nothing";
  }
  // Reload with the mouse: the Go menu (the smaller of the two menus shown) with Reload
  // highlighted by the keys, clicked in the middle of its highlight.
  const std::size_t fetched = requests_for("/two");
  ASSERT_TRUE(open_go());
  ASSERT_TRUE(run({"xdotool", "key", "Down", "Down"}));
  std::optional<TopOfWindow> go_menu;
  std::string go_popup;
  int first = -1;
  int last = -1;
  // The highlight: the rows whose right part differs clearly from the menu's ground.
  const auto find_highlight = [&] {
    first = last = -1;
    // The ground: the colour that most rows show there.
    Rgb ground{0, 0, 0};
    int most = 0;
    for (int y = 0; y < go_menu->height(); ++y) {
      const Rgb candidate = go_menu->at(go_menu->width() - 12, y);
      int same = 0;
      for (int other = 0; other < go_menu->height(); ++other)
        same += go_menu->at(go_menu->width() - 12, other).near(candidate) ? 1 : 0;
      if (same > most) {
        most = same;
        ground = candidate;
      }
    }
    // The longest run of rows off the ground (the menu's own border rows are short runs).
    for (int y = 0, start = -1; y <= go_menu->height(); ++y) {
      const bool off = y < go_menu->height() && !go_menu->at(go_menu->width() - 12, y).near(ground);
      if (off && start < 0) start = y;
      if (!off && start >= 0) {
        if (y - 1 - start > last - first) {
          first = start;
          last = y - 1;
        }
        start = -1;
      }
    }
    // Reload is the third item: its highlight lies well below the menu's top.
    return last - first > 10 && first > last - first;
  };
  ASSERT_TRUE(wait_until([&] {
    const auto all = shown();
    if (all.size() < 3) return false;
    int smallest = 1 << 20;
    go_menu.reset();
    for (const auto& id : all) {
      if (id == window) continue;
      auto shot = TopOfWindow::capture(id, 0);
      if (shot && shot->height() < smallest) {
        smallest = shot->height();
        go_popup = id;
        go_menu = std::move(shot);
      }
    }
    return go_menu.has_value() && find_highlight();
  })) << "no highlighted Reload in the Go menu: rows "
      << first << " to " << last << " of " << (go_menu ? go_menu->height() : 0) << ", "
      << shown().size() << " windows shown";
  // A menu takes a click once the pointer has moved over the item.
  ASSERT_TRUE(run({"xdotool", "mousemove", "--window", go_popup,
                   std::to_string(go_menu->width() / 3), std::to_string((first + last) / 2)}));
  wait_until([] { return false; }, 300ms);
  ASSERT_TRUE(run({"xdotool", "mousemove_relative", "1", "0"}));
  wait_until([] { return false; }, 300ms);
  ASSERT_TRUE(run({"xdotool", "click", "1"}));
  EXPECT_TRUE(wait_until([&] { return requests_for("/shown/two") == 3; }))
      << "Reload clicked did nothing";
  EXPECT_EQ(requests_for("/two"), fetched + 1) << "Reload did not fetch the page again";

  // Home leaves the page for the portal's own address (outside these pages).
  ASSERT_TRUE(open_go());
  ASSERT_TRUE(run({"xdotool", "key", "Down", "Down", "Down", "Return"}));
  EXPECT_TRUE(wait_until([&] { return requests_for("/left/two") >= 3; }))
      << "Home picked with the keyboard did nothing";
  EXPECT_EQ(requests_for("/shown/two"), 3U);
  EXPECT_EQ(requests_for("/shown/one"), 2U);
  EXPECT_TRUE(program_->running());
}

// The top bar's controls at both ends take clicks, with the buttons on either side, and the
// page's room for the buttons is as wide as they reach into the window, and little more.
TEST_F(WindowButtonsProgram, TopBarKeepsItsControlsClearOfTheButtons) {
  if (!on_private_display()) return;
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "clicks need a window manager";
  ProgramLock lock;
  struct Case {
    const char* page;
    const char* layout;  // empty: GTK's default
    bool left;
    std::size_t buttons;  // ☰ and the window buttons
  };
  const Case cases[] = {
      {"right", "", false, 4},
      {"left", "close,minimize,maximize:", true, 4},
      {"close", "appmenu:close", false, 2},
  };
  for (const Case& layout : cases) {
    SCOPED_TRACE(layout.page);
    set_button_layout(layout.layout);
    const std::string name = layout.page;
    pages_->add_page("/" + name, bar_page(name));
    const std::string window = start("/" + name);
    ASSERT_FALSE(window.empty()) << (program_ ? program_->output() : "");
    const auto buttons = buttons_of(window, layout.buttons);
    ASSERT_EQ(buttons.size(), layout.buttons);
    auto top = TopOfWindow::capture(window);
    ASSERT_TRUE(top);
    if (layout.left) {
      EXPECT_LT(buttons.back().right, top->width() / 2);
    } else {
      EXPECT_GT(buttons.front().left, top->width() / 2);
    }
    const auto [x0, y0] = top->page_origin();
    std::vector<int> values;
    ASSERT_TRUE(room_fits_buttons(name, layout.left, buttons, x0, values));
    EXPECT_EQ(values[0], values[1]) << "the bar is not padded by the room the page was told";
    for (const auto& [id, x] : {std::pair{"alerts", values[2]}, std::pair{"profile", values[3]}}) {
      ASSERT_TRUE(click_at(window, x0 + x, y0 + values[4])) << id;
      EXPECT_TRUE(wait_until([&] { return requests_for("/clicked/" + name + "/" + id) == 1; }))
          << id << " did not get its click";
    }
    wait_until([] { return false; }, 1s);
    EXPECT_TRUE(program_->running());
    EXPECT_EQ(program_->portal_windows().size(), 1U) << "a click closed the window";
    program_.reset();
  }
}

// In full screen, where the buttons are hidden, the top bar keeps no room for them, also in the
// page reloaded there; after full screen its room is the one the buttons took before.
TEST_F(WindowButtonsProgram, TopBarKeepsNoRoomInFullScreen) {
  if (!on_private_display()) return;
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "full screen needs a window manager";
  ProgramLock lock;
  pages_->add_page("/wide", bar_page("wide"), {{"Cache-Control", "no-store"}});
  const std::string window = start("/wide");
  ASSERT_FALSE(window.empty()) << (program_ ? program_->output() : "");
  const auto buttons = buttons_of(window);
  ASSERT_EQ(buttons.size(), 4U);
  const auto top = TopOfWindow::capture(window);
  ASSERT_TRUE(top);
  std::vector<int> before;
  ASSERT_TRUE(room_fits_buttons("wide", false, buttons, top->page_origin().first, before));
  ASSERT_GT(before[0], 0);
  // Whether the page's latest report, sent after the request numbered from, tells it a room of
  // width and shows the top bar padded by it.
  const auto room_is = [&](int width, std::size_t from = 0) {
    const auto& all = pages_->requests();
    const bool reported =
        std::any_of(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(),
                    [](const auto& r) { return r.path.starts_with("/room/wide/"); });
    const auto report = room_report("wide", "right");
    return reported && !report.empty() && report[0] == width && report[1] == width;
  };
  const auto last_report = [&] { return latest("/room/wide/").value_or("none"); };

  ASSERT_TRUE(click_at(window, 300, 300));
  ASSERT_TRUE(run({"xdotool", "key", "F11"}));
  EXPECT_TRUE(wait_until([&] { return room_is(0); }))
      << "the top bar keeps room for the hidden buttons in full screen: " << last_report();
  // The reloaded page reports after its new fetch; the page before has settled by then.
  const std::size_t fetches = requests_for("/wide");
  ASSERT_TRUE(run({"xdotool", "key", "ctrl+r"}));
  std::size_t fetched_at = 0;
  ASSERT_TRUE(wait_until([&] {
    const auto& all = pages_->requests();
    const auto fetch =
        std::find_if(all.rbegin(), all.rend(), [](const auto& r) { return r.path == "/wide"; });
    fetched_at = static_cast<std::size_t>(all.rend() - fetch);  // the request after it
    return requests_for("/wide") > fetches;
  })) << "Ctrl+R in full screen did not load the page again";
  EXPECT_TRUE(wait_until([&] { return room_is(0, fetched_at); }))
      << "the page reloaded in full screen keeps room for the hidden buttons: " << last_report();
  ASSERT_TRUE(run({"xdotool", "key", "F11"}));
  EXPECT_TRUE(wait_until([&] { return room_is(before[0]); }))
      << "the room did not come back after full screen (" << before[0]
      << " px before): " << last_report();
  EXPECT_TRUE(program_->running());
}

// After Tab has given the ☰ button the focus and moved on, and after the pointer has been over
// it and left, the button draws only its round backing: the corners of its box show the page.
// Each repaints the button's box alone, where the window's ground once showed instead of the
// page.
TEST_F(WindowButtonsProgram, MenuButtonDrawsNoSquareAfterFocusOrHover) {
  if (!on_private_display()) return;
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "the keyboard needs a window manager";
  ProgramLock lock;
  pages_->add_page("/plain", bar_page("plain"));
  const std::string window = start("/plain");
  ASSERT_FALSE(window.empty()) << (program_ ? program_->output() : "");
  const auto at_start = buttons_of(window);
  ASSERT_EQ(at_start.size(), 4U);
  const auto menu = menu_button(at_start, false);
  const auto expect_page_at_corners = [&](const char* after) {
    wait_until([] { return false; }, 500ms);
    std::vector<TopOfWindow::Box> buttons;
    std::optional<TopOfWindow> top;
    ASSERT_TRUE(wait_until([&] {
      top = TopOfWindow::capture(window);
      if (top) buttons = top->buttons();
      return buttons.size() == 4;
    })) << after;
    const auto box = menu_button(buttons, false);
    for (const auto& [x, y] : {std::pair{box.left, box.top}, std::pair{box.right, box.top},
                               std::pair{box.left, box.bottom}, std::pair{box.right, box.bottom}}) {
      const Rgb seen = top->at(x, y);
      EXPECT_TRUE(seen.near(kPageColour)) << after << ": corner " << x << "," << y << ": " << seen.r
                                          << "," << seen.g << "," << seen.b;
    }
  };
  // Into the page (its two controls), then out of it to ☰, then on.
  const auto page_centre = [&] {
    auto top = TopOfWindow::capture(window);
    return top ? top->width() / 2 : 0;
  }();
  ASSERT_TRUE(click_at(window, page_centre, 80));
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(run({"xdotool", "key", "Tab"}));
    wait_until([] { return false; }, 300ms);
  }
  expect_page_at_corners("after the focus");
  ASSERT_TRUE(
      run({"xdotool", "mousemove", "--window", window, std::to_string((menu.left + menu.right) / 2),
           std::to_string((menu.top + menu.bottom) / 2)}));
  wait_until([] { return false; }, 500ms);
  ASSERT_TRUE(
      run({"xdotool", "mousemove", "--window", window, std::to_string(page_centre), "300"}));
  expect_page_at_corners("after the pointer");
}

// About chosen twice from the menu shows one About window.
TEST_F(WindowButtonsProgram, AboutChosenTwiceShowsOneDialog) {
  if (!on_private_display()) return;
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "focus needs a window manager";
  ProgramLock lock;
  pages_->add_page("/about", bar_page("about"));
  const std::string window = start("/about");
  ASSERT_FALSE(window.empty()) << (program_ ? program_->output() : "");
  const auto buttons = buttons_of(window);
  ASSERT_EQ(buttons.size(), 4U);
  const auto menu = menu_button(buttons, false);
  // The application menu's first item is About.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(click_at(window, (menu.left + menu.right) / 2, (menu.top + menu.bottom) / 2));
    ASSERT_TRUE(wait_until([&] { return shown().size() > 1; }, 5s));
    ASSERT_TRUE(run({"xdotool", "key", "Down", "Right", "Return"}));
    ASSERT_TRUE(wait_until([&] { return !program_->windows("--name", "About").empty(); }));
    run({"xdotool", "windowactivate", "--sync", window});
  }
  wait_until([] { return false; }, 1s);
  EXPECT_EQ(program_->windows("--name", "About").size(), 1U);
}

// In full screen no button is drawn in the window's corner; after leaving it they are back.
TEST_F(WindowButtonsProgram, FullScreenHidesTheButtons) {
  if (!on_private_display()) return;
  if (!fs::exists(program_path())) GTEST_SKIP() << "the program is not built";
  if (!window_manager_running()) GTEST_SKIP() << "full screen needs a window manager";
  ProgramLock lock;
  pages_->add_page("/full", bar_page("full"));
  const std::string window = start("/full");
  ASSERT_FALSE(window.empty()) << (program_ ? program_->output() : "");
  ASSERT_EQ(buttons_of(window).size(), 4U);
  const auto buttons_now = [&] {
    auto top = TopOfWindow::capture(window);
    return top ? top->buttons().size() : std::size_t{99};
  };
  ASSERT_TRUE(click_at(window, 300, 300));
  ASSERT_TRUE(run({"xdotool", "key", "F11"}));
  EXPECT_TRUE(wait_until([&] { return buttons_now() == 0; })) << "buttons in full screen";
  ASSERT_TRUE(run({"xdotool", "key", "F11"}));
  EXPECT_TRUE(wait_until([&] { return buttons_now() == 4; })) << "no buttons after full screen";
  EXPECT_TRUE(program_->running());
}

}  // namespace
}  // namespace velmora::testing
