// The window-state service against fake windows, with the file in a temporary configuration
// folder: restore, events, capture and the save at exit, across runs.
#include "shell/window_state.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "fake_platform.h"
#include "file_text.h"
#include "test_folder.h"

namespace velmora {
namespace {

using fake::FakeApp;
using fake::FakeWindow;
using fake::LiveGeometry;
using ::testing::ElementsAre;

// 800x600 at (300,200) with prev (40,30), shown and decorated, and neither maximized nor full
// screen.
const SavedGeometry kSaved{800, 600, 300, 200, 40, 30, false, true, true, false};

// Writes the record in array form with no spaces; kSaved gives
// [800,600,300,200,40,30,false,true,true,false].
std::string as_array(const SavedGeometry& r) {
  const auto b = [](bool v) { return v ? "true" : "false"; };
  return "[" + std::to_string(r.width) + "," + std::to_string(r.height) + "," +
         std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.prev_x) + "," +
         std::to_string(r.prev_y) + "," + b(r.maximized) + "," + b(r.visible) + "," +
         b(r.decorated) + "," + b(r.fullscreen) + "]";
}

class WindowState : public ::testing::Test {
 protected:
  // XDG_CONFIG_HOME points at the scratch folder, so the service's file lands at file_. The
  // earlier value is kept for TearDown to restore.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    root_ = scratch_.path();
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_xdg_ = old;
    setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
    file_ = root_ / "org.velmora.test" / ".window-state.json";
  }
  void TearDown() override {
    if (old_xdg_) {
      setenv("XDG_CONFIG_HOME", old_xdg_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  // Binary mode writes the text byte for byte, without newline translation.
  void write_file(const std::string& text) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_, std::ios::binary) << text;
  }
  void write_records(const GeometryMap& records) { write_file(format_geometry_file(records)); }
  [[nodiscard]] std::string file_text() const { return testing::read_file(file_); }
  // A file that does not parse fails the test with its text and yields an empty map, so later
  // comparisons fail instead of reading a missing value.
  [[nodiscard]] GeometryMap file_records() const {
    auto parsed = parse_geometry_file(file_text());
    EXPECT_TRUE(parsed) << file_text();
    return parsed ? *parsed : GeometryMap{};
  }

  // One run of the application: the service started, as the platform builds it.
  struct Run {
    std::shared_ptr<FakeApp> app = [] {
      fake::FakeAppOptions options;
      options.main_thread_work = fake::MainThreadWork::Queued;
      return std::make_shared<FakeApp>(std::move(options));
    }();
    std::shared_ptr<WindowStateService> service = std::make_shared<WindowStateService>();
    Run() { EXPECT_TRUE(service->start(*app)); }
    std::shared_ptr<FakeWindow> open(const std::string& label, LiveGeometry live = {}) {
      // As the platform does, the window is put in the app's table before the service hears of it.
      auto window = app->open_window(label, live);
      service->window_created(*app, window);
      return window;
    }
    void exit() { service->exit(*app); }
  };

  testing::TestFolder scratch_{"velmora-window-state"};
  std::filesystem::path root_;
  std::filesystem::path file_;
  std::optional<std::string> old_xdg_;
};

TEST_F(WindowState, WithoutAUsableFileTheLiveWindowIsRecordedShownAndSaved) {
  // What the service records from the untouched live window: its size and position, with prev left
  // at zero.
  const SavedGeometry live_record{1280, 820, 100, 50, 0, 0, false, true, true, false};
  const std::string cases[] = {
      "",  // no file
      "{}",
      "{\"main\": [1, 2, 3, 4, 5, 6, true, true, true, false],}",  // malformed: trailing comma
      "{\"main\": " + as_array(DEFAULT_WINDOW_STATE) + "}",        // the default record
  };
  // In every case nothing is moved or resized. The window is only shown and focused, and its live
  // geometry is recorded and saved at exit, so a default record counts as no record at all.
  for (const auto& text : cases) {
    // The previous Run saved a file at exit, so that file is cleared before each case.
    std::filesystem::remove_all(root_ / "org.velmora.test");
    if (!text.empty()) write_file(text);
    Run run;
    auto main = run.open("main");
    EXPECT_THAT(main->actions(), ElementsAre("show", "set_focus")) << text;
    EXPECT_EQ(run.service->cached("main"), live_record) << text;
    EXPECT_EQ(main->listener_count(), 1u);
    run.exit();
    EXPECT_EQ(file_records(), (GeometryMap{{"main", live_record}})) << text;
  }
}

TEST_F(WindowState, AMalformedFileIsReplacedWithFreshRecordsAtExit) {
  // The text after the object makes the whole file unreadable, so even its well-formed old record
  // is not used and is gone after the save.
  write_file("{\"old\": " + as_array(kSaved) + "} trailing");
  Run run;
  run.open("main");
  EXPECT_FALSE(run.service->cached("old"));
  run.exit();
  const GeometryMap records = file_records();
  EXPECT_EQ(records.size(), 1u);
  EXPECT_TRUE(records.contains("main"));
}

TEST_F(WindowState, RestoresASavedRecordInOrder) {
  write_records({{"main", kSaved}});
  Run run;
  auto main = run.open("main");
  // Restore order: position, then size, then full screen switched off explicitly, then show and
  // focus.
  EXPECT_THAT(main->actions(), ElementsAre("set_outer_position 300,200", "set_inner_size 800x600",
                                           "set_fullscreen off", "show", "set_focus"));
  EXPECT_EQ(run.service->cached("main"), kSaved);
}

TEST_F(WindowState, PositionIsRestoredOnlyWhenACornerLiesOnAMonitor) {
  struct Case {
    std::string name;
    std::int32_t x, y;
    bool placed;
  };
  // Monitors: (0,0) 1920x1080 and (-1000,-500) 1000x500. The record is 800x600.
  const Case cases[] = {
      {"inside", 300, 200, true},
      {"only the bottom-right corner on", -799, -599, true},
      {"only the top-left corner on", 1919, 1079, true},
      {"right edge is outside", 1920, 0, false},
      {"wholly right of every monitor", 5000, 100, false},
      {"wholly above", 100, -2000, false},
      {"on the second monitor", -900, -400, true},
      {"far negative, signed comparison", -2147483648, -2147483648, false},
  };
  // With the record's 800x600, the top-left corner (x, y) and the corner opposite it are checked
  // against each monitor, whose columns run from its x up to one before x plus its width. At
  // (-799,-599) the top-left lies above the second monitor's rows -500 to -1 while the opposite
  // corner reaches the first monitor; (1919,1079) is the first monitor's last pixel; at (1920,0)
  // neither corner is on any monitor.
  for (const auto& c : cases) {
    SavedGeometry r = kSaved;
    r.x = c.x;
    r.y = c.y;
    write_records({{"main", r}});
    Run run;
    // The monitors are set after the Run is built and before the window opens, so the restore sees
    // both of them.
    run.app->set_monitors(
        std::vector<Monitor>{{{0, 0}, {1920, 1080}}, {{-1000, -500}, {1000, 500}}});
    auto main = run.open("main");
    const std::string moved =
        "set_outer_position " + std::to_string(c.x) + "," + std::to_string(c.y);
    const auto& actions = main->actions();
    // The move appears exactly when the case says the position is placed.
    EXPECT_EQ(std::find(actions.begin(), actions.end(), moved) != actions.end(), c.placed)
        << c.name;
    // Size, full screen and visibility are restored either way.
    EXPECT_NE(std::find(actions.begin(), actions.end(), "set_inner_size 800x600"), actions.end())
        << c.name;
    EXPECT_EQ(actions.back(), "set_focus") << c.name;
  }
}

TEST_F(WindowState, AMaximizedRecordIsPlacedAtThePositionBeforeItsLastMove) {
  SavedGeometry r = kSaved;
  r.maximized = true;
  r.x = 0;
  r.y = 0;
  write_records({{"main", r}});
  Run run;
  auto main = run.open("main");
  // The maximized record's x,y of (0,0) are passed over in favour of prev (40,30), the place
  // before the last move. maximize follows the size and comes before full screen.
  EXPECT_THAT(main->actions(), ElementsAre("set_outer_position 40,30", "set_inner_size 800x600",
                                           "maximize", "set_fullscreen off", "show", "set_focus"));
}

TEST_F(WindowState, FullScreenIsSwitchedOnAfterPositionAndSizeAndRecordedAtExit) {
  SavedGeometry r = kSaved;
  r.fullscreen = true;
  write_records({{"main", r}});
  {
    Run run;
    auto main = run.open("main");
    EXPECT_THAT(main->actions(), ElementsAre("set_outer_position 300,200", "set_inner_size 800x600",
                                             "set_fullscreen on", "show", "set_focus"));
    // Full screen alone does not stop the capture of size and position.
    main->live().size = {1920, 1080};
    main->live().position = {0, 0};
    run.exit();
  }
  // At exit the record holds the 1920x1080 at (0,0) that was read while the window was full
  // screen, with fullscreen true.
  const SavedGeometry saved = file_records().at("main");
  EXPECT_TRUE(saved.fullscreen);
  EXPECT_EQ(saved.width, 1920u);
  EXPECT_EQ(saved.x, 0);
}

TEST_F(WindowState, DecorationsAreCarriedButNeverApplied) {
  SavedGeometry r = kSaved;
  r.decorated = false;
  write_records({{"main", r}});
  Run run;
  auto main = run.open("main");
  // No set_decorations call is made, yet decorated=false still goes back into the file at exit.
  for (const auto& action : main->actions()) EXPECT_FALSE(action.starts_with("set_decorations"));
  run.exit();
  EXPECT_FALSE(file_records().at("main").decorated);
}

TEST_F(WindowState, ArrayRecordsAndExtraMembersAreWrittenBackAsPlainObjects) {
  write_file("{\"w2\": " + as_array(kSaved) +
             ", \"main\": {\"width\": 800, \"height\": 600, \"x\": 300, \"y\": 200, \"prev_x\": "
             "40, \"prev_y\": 30, \"maximized\": false, \"visible\": true, \"decorated\": true, "
             "\"fullscreen\": false, \"title\": \"kept out\"}}");
  Run run;
  run.exit();  // no window open: the records are written as read
  // w2, given in array form, and main, given with an extra title member, both come back as plain
  // objects. title is dropped, and the records appear in the writer's own order, main before w2.
  EXPECT_EQ(file_text(), format_geometry_file({{"main", kSaved}, {"w2", kSaved}}));
}

TEST_F(WindowState, ResizesAndMovesUpdateTheRecord) {
  Run run;
  auto main = run.open("main");  // recorded at 1280x820 at (100,50)
  main->fire(WindowResized{{1000, 700}});
  main->fire(WindowMoved{{10, 20}});
  main->fire(WindowMoved{{30, 40}});
  main->fire(WindowResized{{0, 0}});  // a zero is stored by the handler
  // A move shifts the old x,y into prev: after (10,20) prev is (100,50), and after (30,40) prev is
  // (10,20). Resizes are stored as given, down to 0x0.
  EXPECT_EQ(run.service->cached("main"),
            (SavedGeometry{0, 0, 30, 40, 10, 20, false, true, true, false}));
}

TEST_F(WindowState, ResizesOfAMaximizedOrMinimizedWindowAreIgnored) {
  Run run;
  auto main = run.open("main");
  main->live().maximized = true;
  main->fire(WindowResized{{1920, 1080}});
  main->fire(WindowMoved{{0, 0}});  // a move is kept while maximized: prev holds the old place
  // While maximized, the 1920x1080 resize is ignored but the move to (0,0) puts (100,50) into
  // prev. The event handlers leave the maximized flag false.
  EXPECT_EQ(run.service->cached("main"),
            (SavedGeometry{1280, 820, 0, 0, 100, 50, false, true, true, false}));

  // Undecorated or not resizable: the window does not count as maximized.
  main->live().decorated = false;
  // A resize counts as one of a maximized window only when the window is also decorated and
  // resizable, so each of these resizes is taken.
  main->fire(WindowResized{{1900, 1000}});
  EXPECT_EQ(run.service->cached("main")->width, 1900u);
  main->live().decorated = true;
  main->live().resizable = false;
  main->fire(WindowResized{{1800, 1000}});
  EXPECT_EQ(run.service->cached("main")->width, 1800u);
  // A failed reading counts as "not maximized".
  main->live().resizable = true;
  main->fail("is_maximized");
  main->fire(WindowResized{{1700, 1000}});
  EXPECT_EQ(run.service->cached("main")->width, 1700u);

  auto w2 = run.open("w2");
  w2->live().minimized = true;
  // Minimized: both the resize and the move to (-32000,-32000) are ignored, leaving the record as
  // it was when the window opened.
  w2->fire(WindowResized{{10, 10}});
  w2->fire(WindowMoved{{-32000, -32000}});
  EXPECT_EQ(run.service->cached("w2"),
            (SavedGeometry{1280, 820, 100, 50, 0, 0, false, true, true, false}));
}

TEST_F(WindowState, EventsDuringARestoreAreDropped) {
  write_records({{"main", kSaved}});
  Run run;
  auto main = run.app->open_window("main");
  // The platform reports the restore's own resize at once, while the restore runs.
  main->on_resize_call([&] {
    run.service->on_geometry_event(*main, WindowResized{{11, 11}});
    run.service->on_geometry_event(*main, WindowMoved{{12, 12}});
  });
  run.service->window_created(*run.app, main);
  EXPECT_EQ(run.service->cached("main"), kSaved);
  main->fire(WindowResized{{900, 700}});  // after the restore: counted
  EXPECT_EQ(run.service->cached("main")->width, 900u);
}

TEST_F(WindowState, CloseRequestCapturesAndTheRecordOutlivesTheWindow) {
  Run run;
  auto main = run.open("main");
  auto w2 = run.open("w2");
  w2->live().size = {640, 480};
  w2->live().position = {7, 8};
  // The close request captures 640x480 at (7,8) at once; after the app forgets w2, exit saves that
  // captured record.
  w2->fire(WindowCloseRequested{});
  run.app->forget_window("w2");
  w2->live().size = {1, 1};  // not read again at exit
  run.exit();
  EXPECT_EQ(file_records().at("w2"),
            (SavedGeometry{640, 480, 7, 8, 0, 0, false, true, true, false}));
}

TEST_F(WindowState, CaptureSkipsSizeAndPositionOfAMinimizedOrMaximizedWindow) {
  SavedGeometry before{800, 600, 300, 200, 40, 30, false, true, true, false};
  FakeApp app;
  // LiveGeometry fields in order: size, position, maximized, minimized, visible, decorated,
  // resizable, fullscreen. Here the window is minimized, hidden and full screen, so size and
  // position keep before's values while the flags are read.
  FakeWindow& window = *app.open_window(
      "main", LiveGeometry{{1920, 1080}, {-5, -5}, false, true, false, true, true, true});
  SavedGeometry r = before;
  ASSERT_TRUE(capture_geometry(window, r, WINDOW_STATE_FLAGS));
  EXPECT_EQ(r, (SavedGeometry{800, 600, 300, 200, 40, 30, false, false, true, true}));

  // Maximized: size and position stay as they were, and maximized becomes true.
  window.live() = LiveGeometry{{1920, 1080}, {0, 0}, true, false, true, true, true, false};
  r = before;
  ASSERT_TRUE(capture_geometry(window, r, WINDOW_STATE_FLAGS));
  EXPECT_EQ(r, (SavedGeometry{800, 600, 300, 200, 40, 30, true, true, true, false}));

  // A size with a zero side keeps the earlier one; the position is still read.
  window.live() = LiveGeometry{{0, 700}, {9, 9}};
  r = before;
  ASSERT_TRUE(capture_geometry(window, r, WINDOW_STATE_FLAGS));
  // prev stays (40,30): capture does not shift the old position into prev.
  EXPECT_EQ(r, (SavedGeometry{800, 600, 9, 9, 40, 30, false, true, true, false}));

  // The first failed reading ends the capture; what came before it stays.
  window.live() = LiveGeometry{{500, 500}, {1, 1}, false, false, true, true, true, true};
  window.fail("is_visible");
  r = before;
  EXPECT_FALSE(capture_geometry(window, r, WINDOW_STATE_FLAGS));
  // fullscreen already reads true while width is still 800, so full screen is read before
  // visibility and the size is read after it.
  EXPECT_TRUE(r.fullscreen);
  EXPECT_EQ(r.width, 800u);
}

TEST_F(WindowState, AMinimizedWindowAtExitKeepsItsSizeAndPosition) {
  write_records({{"main", kSaved}});
  Run run;
  auto main = run.open("main");
  // Minimized at (-32000,-32000) with 160x28: exit keeps kSaved's size and position and records
  // the window as hidden and full screen.
  main->live() = LiveGeometry{{160, 28}, {-32000, -32000}, false, true, false, true, true, true};
  run.exit();
  EXPECT_EQ(file_records().at("main"),
            (SavedGeometry{800, 600, 300, 200, 40, 30, false, false, true, true}));
}

TEST_F(WindowState, AFailedCaptureAtExitLeavesTheOldFile) {
  write_records({{"main", kSaved}});
  const std::string before = file_text();
  Run run;
  auto main = run.open("main");
  main->live().size = {1000, 1000};
  main->fail("inner_size");
  // inner_size fails at exit, so nothing is written and the file keeps its earlier bytes rather
  // than the 1000x1000.
  run.exit();
  EXPECT_EQ(file_text(), before);
}

TEST_F(WindowState, AFailedRestoreStopsAtItsStepAndStillListens) {
  write_records({{"main", kSaved}});
  {
    Run run;
    auto main = run.app->open_window("main");
    main->fail("set_inner_size");
    run.service->window_created(*run.app, main);
    // The failed step is noted with failed added, and the full-screen, show and focus steps never
    // run; the handler is still registered.
    EXPECT_THAT(main->actions(),
                ElementsAre("set_outer_position 300,200", "set_inner_size 800x600 failed"));
    EXPECT_EQ(main->listener_count(), 1u);
  }
  {
    Run run;
    // Without a monitor list the restore takes no action at all, not even show or focus.
    run.app->set_monitors(std::unexpected(PlatformError{"no display"}));
    auto main = run.open("main");
    EXPECT_TRUE(main->actions().empty());
  }
  {
    // No record and a failed reading: nothing stored by the restore, the default afterwards.
    std::filesystem::remove(file_);
    Run run;
    auto main = run.app->open_window("main");
    main->fail("outer_position");
    run.service->window_created(*run.app, main);
    EXPECT_TRUE(main->actions().empty());
    // The failed outer_position stops the restore before any action and stores nothing; cached
    // then gives DEFAULT_WINDOW_STATE.
    EXPECT_EQ(run.service->cached("main"), DEFAULT_WINDOW_STATE);
  }
}

TEST_F(WindowState, LabelsAreKeptAcrossRuns) {
  {
    Run run;
    run.open("main");
    run.open("w2", LiveGeometry{{600, 400}, {10, 10}});
    run.open("w3", LiveGeometry{{700, 500}, {20, 20}});
    run.open("w4", LiveGeometry{{800, 600}, {30, 30}});
    run.exit();
  }
  EXPECT_THAT(file_records(), ::testing::SizeIs(4));
  {
    Run run;
    run.open("main");
    auto w2 = run.open("w2");  // the only extra window of this run takes the first run's "w2"
    EXPECT_THAT(w2->actions(), ElementsAre("set_outer_position 10,10", "set_inner_size 600x400",
                                           "set_fullscreen off", "show", "set_focus"));
    run.exit();
  }
  const GeometryMap records = file_records();
  EXPECT_EQ(records.size(), 4u);
  // w3 and w4 were never opened in the second run, yet their records from the first run are
  // written back unchanged.
  EXPECT_EQ(records.at("w4").width, 800u);
}

TEST_F(WindowState, AWindowCreatedOffTheMainThreadIsRestoredOnTheMainThread) {
  write_records({{"w2", kSaved}});
  Run run;
  auto w2 = run.app->open_window("w2");
  // window_created runs off the test thread, so the restore's platform calls must be queued as
  // main-thread work.
  std::thread creator([&] { run.service->window_created(*run.app, w2); });
  // The test thread stands in for the main thread's event loop.
  while (run.app->run_main_tasks() == 0) std::this_thread::yield();
  creator.join();
  // Every reading and setter ran on this one thread, and none ran on the creator's thread.
  EXPECT_THAT(w2->threads(), ElementsAre(std::this_thread::get_id()));
  EXPECT_EQ(w2->actions().back(), "set_focus");
  EXPECT_EQ(w2->listener_count(), 1u);
}

}  // namespace
}  // namespace velmora
