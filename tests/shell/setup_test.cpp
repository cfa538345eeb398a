// The set-up step: the start address, the menu bar with "Go", and the menu handler.
#include "shell/setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "fake_platform.h"
#include "shell/host_memory.h"

namespace velmora {
namespace {

using fake::FakeApp;
using fake::FakeAppOptions;

// The first argument stands for the program path, as in every call here.
std::shared_ptr<FakeApp> app_with_arguments(std::vector<std::string> arguments) {
  FakeAppOptions options;
  options.arguments = std::move(arguments);
  return std::make_shared<FakeApp>(options);
}

// URLs become their href and local pages become "local:" plus their path, so both kinds of address
// compare as plain strings.
std::string address_text(const WindowAddress& address) {
  if (const auto* url = std::get_if<Url>(&address)) return url->href();
  return "local:" + std::get<LocalPage>(address).path;
}

TEST(SetupShell, NoAcceptableArgumentOpensTheStartPageAndRemembersNothing) {
  // Host memory is process-wide, so "before" is planted first to show that the set-up step writes
  // nothing when no argument is accepted. In the second case every one of the three addresses is
  // refused, and the local index page is opened.
  remember_host("main", "before");
  for (auto arguments : {std::vector<std::string>{"/usr/bin/velmora"},
                         std::vector<std::string>{"/usr/bin/velmora", "mailto:a@b.se",
                                                  "about:blank", "https://app.velmora.se/login"}}) {
    auto app = app_with_arguments(arguments);
    ASSERT_TRUE(setup_shell(app, {}));
    auto main = app->fake_window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(address_text(main->options().address), "local:index.html");
    EXPECT_EQ(remembered_host("main"), "before");
  }
}

TEST(SetupShell, FirstAcceptableArgumentIsTheStartAddressAndItsHostIsRemembered) {
  // The plain-HTTP argument comes back as https with its query and fragment kept. The later https
  // argument is never used.
  auto app = app_with_arguments(
      {"/usr/bin/velmora", "word", "http://app.velmora.se/x?y#z", "https://start.velmora.se/"});
  ASSERT_TRUE(setup_shell(app, {}));
  auto main = app->fake_window("main");
  ASSERT_TRUE(main);
  EXPECT_EQ(address_text(main->options().address), "https://app.velmora.se/x?y#z");
  EXPECT_EQ(remembered_host("main"), "app.velmora.se");
}

TEST(SetupShell, MainWindowGetsThePortalSettingsAndHooks) {
  auto app = app_with_arguments({"/usr/bin/velmora"});
  ASSERT_TRUE(setup_shell(app, {}));
  const WindowOptions& options = app->fake_window("main")->options();
  EXPECT_EQ(options.title, "velmora.");
  EXPECT_EQ(options.inner_size, (LogicalSize{1280, 820}));
  EXPECT_EQ(options.min_inner_size, (LogicalSize{420, 560}));
  EXPECT_EQ(options.background_color, (Rgba{0x16, 0x17, 0x1a, 0xff}));
  EXPECT_EQ(options.title_bar_style, TitleBarStyle::Overlay);
  EXPECT_EQ(options.title_visibility, TitleVisibility::Hidden);
  EXPECT_EQ(options.file_drop, FileDrop::Disabled);
  // Exactly one initialization script runs, in the main frame only.
  ASSERT_EQ(options.initialization_scripts.size(), 1u);
  EXPECT_EQ(options.initialization_scripts[0].frames, ScriptFrames::MainFrameOnly);
  EXPECT_TRUE(options.on_navigation);
  EXPECT_TRUE(options.on_new_window);
  EXPECT_TRUE(options.on_page_load);
}

TEST(SetupShell, InstallsTheMenuWithGoBetweenViewAndWindow) {
  auto app = app_with_arguments({"/usr/bin/velmora"});
  ASSERT_TRUE(setup_shell(app, {}));
  const auto menu = app->installed_menu();
  ASSERT_TRUE(menu);
  std::vector<std::string> titles;
  for (const auto& submenu : menu->submenus()) titles.push_back(submenu.title);
  EXPECT_EQ(titles,
            (std::vector<std::string>{"velmora", "File", "Edit", "View", "Go", "Window", "Help"}));
  // Go is the fifth of seven submenus, at index 4. It has five entries: back, forward, reload, a
  // separator, then home with Ctrl+Shift+H.
  const Submenu& go = menu->submenus()[4];
  ASSERT_EQ(go.entries.size(), 5u);
  const std::vector<std::pair<std::string, std::string>> items = {
      {"go-back", "Back"}, {"go-forward", "Forward"}, {"go-reload", "Reload"}};
  for (std::size_t i = 0; i < items.size(); ++i) {
    const auto& item = std::get<MenuItem>(go.entries[i]);
    EXPECT_EQ(item.id, items[i].first);
    EXPECT_EQ(item.label, items[i].second);
    EXPECT_TRUE(item.enabled);
  }
  EXPECT_TRUE(std::holds_alternative<MenuSeparator>(go.entries[3]));
  const auto& home = std::get<MenuItem>(go.entries[4]);
  EXPECT_EQ(home.id, "go-home");
  EXPECT_EQ(home.accelerator, (Accelerator{static_cast<std::uint8_t>(Modifier::Ctrl) |
                                               static_cast<std::uint8_t>(Modifier::Shift),
                                           "H"}));
  EXPECT_EQ(std::get<MenuItem>(go.entries[0]).accelerator->key, "[");
  EXPECT_TRUE(app->has_menu_handler());
}

TEST(SetupShell, ErrorsComeBackInStepOrderAndStopBeforeTheUpdateThread) {
  // The update thread is detached: a start would show up as a signal shortly after the set-up
  // step returned. The signal is shared so that a stray thread never outlives what it touches.
  auto started = std::make_shared<std::promise<void>>();
  auto signal = started->get_future().share();
  UpdateThreadMain update = [started](ShellApp) {
    try {
      // A second set_value throws std::future_error, and it is swallowed here so it cannot escape
      // the detached thread.
      started->set_value();
    } catch (const std::future_error&) {
    }
  };
  const auto update_thread_started = [&] {
    return signal.wait_for(std::chrono::milliseconds(200)) == std::future_status::ready;
  };

  FakeAppOptions failing_main;
  failing_main.failing_labels = {"main"};
  auto app = std::make_shared<FakeApp>(failing_main);
  auto result = setup_shell(app, update);
  // A failing main window stops the set-up before the menu is installed.
  ASSERT_FALSE(result);
  EXPECT_FALSE(app->installed_menu());
  EXPECT_FALSE(update_thread_started());

  FakeAppOptions failing_menu;
  failing_menu.fail_set_menu = true;
  app = std::make_shared<FakeApp>(failing_menu);
  result = setup_shell(app, update);
  ASSERT_FALSE(result);
  // The platform's message comes back unchanged. The main window, opened earlier, stays, but no
  // handler is installed and no update thread starts.
  EXPECT_EQ(result.error().message, "menu refused");
  EXPECT_TRUE(app->fake_window("main"));  // opened before the menu
  EXPECT_FALSE(app->has_menu_handler());
  EXPECT_FALSE(update_thread_started());
}

TEST(SetupShell, StartsTheUpdateThreadWithACopyOfTheApplication) {
  auto app = app_with_arguments({"/usr/bin/velmora"});
  std::promise<ShellApp> given;
  ASSERT_TRUE(setup_shell(app, [&](ShellApp copy) { given.set_value(std::move(copy)); }));
  auto future = given.get_future();
  // The wait is bounded, so a thread that never starts fails the test instead of hanging it.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), app);
}

class MenuHandlerTest : public ::testing::Test {
 protected:
  // After the set-up step an extra window "w9" is built, giving the handler a choice of two
  // windows.
  void SetUp() override {
    ASSERT_TRUE(setup_shell(app, {}));
    ASSERT_TRUE(app->build_window(fake::plain_window("w9")));
    main = app->fake_window("main");
    other = app->fake_window("w9");
  }
  std::shared_ptr<FakeApp> app = app_with_arguments({"/usr/bin/velmora"});
  std::shared_ptr<fake::FakeWindow> main, other;
};

TEST_F(MenuHandlerTest, GoCommandsActOnTheFocusedWindowOnly) {
  // nullopt makes the focus query fail. Back, forward and reload become scripts, and home becomes
  // one navigation request to the app root.
  main->set_focused(std::nullopt);  // a failed question counts as "no"
  other->set_focused(true);
  app->choose_menu_item("go-back");
  app->choose_menu_item("go-forward");
  app->choose_menu_item("go-reload");
  app->choose_menu_item("go-home");
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_TRUE(main->requests().empty());
  EXPECT_EQ(other->scripts(),
            (std::vector<std::string>{"history.back()", "history.forward()", "location.reload()"}));
  ASSERT_EQ(other->requests().size(), 1u);
  EXPECT_EQ(other->requests()[0].href, "https://app.velmora.se/");
}

TEST_F(MenuHandlerTest, NoFocusedWindowOrUnknownIdDoesNothing) {
  app->choose_menu_item("go-back");  // nothing focused
  main->set_focused(true);
  // Ids must match exactly: a different case, a trailing space, an unknown id or an empty id is
  // ignored.
  for (const char* id : {"Go-Back", "go-back ", "about", ""}) app->choose_menu_item(id);
  EXPECT_TRUE(main->scripts().empty());
  EXPECT_TRUE(other->scripts().empty());
  EXPECT_TRUE(main->requests().empty());
}

TEST(BuildAppMenu, GoGoesInAtNMinusTwo) {
  auto menu = make_default_menu("velmora", "velmora");
  ASSERT_TRUE(menu);
  // The default menu has 6 submenus, so Go goes in at 6 − 2 = 4, ahead of the last two.
  EXPECT_EQ(menu->size(), 6u);
  auto app = app_with_arguments({"/usr/bin/velmora"});
  ASSERT_TRUE(build_app_menu(app));
  EXPECT_EQ(app->installed_menu()->submenus()[4].title, "Go");
}

}  // namespace
}  // namespace velmora
