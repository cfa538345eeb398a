// The window's own controls on the real GTK platform: menu accelerators reach the menu
// handler, and a press in the drag strip moves the window with the pointer.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "gui_harness.h"
#include "platform/gtk/gtk_application.h"
#include "shell/portal_window.h"
#include "shell/setup.h"

namespace velmora::testing {
namespace {

class WindowChromeGui : public ::testing::Test {
 protected:
  void SetUp() override {
    test_ = build_test_app();
    ASSERT_TRUE(test_.app) << "the application could not be built";
    if (!window_manager_running()) GTEST_SKIP() << "focus and moves need a window manager";
  }
  void TearDown() override {
    if (test_.app) close_all_windows(test_.app);
  }

  PortalWindow open_start_page() {
    auto window = open_portal_window(test_.app, "main", LocalPage{"index.html"});
    EXPECT_TRUE(window.has_value());
    if (!window || !wait_for_page(**window, std::string(config::kLocalOrigin))) return nullptr;
    (void)(*window)->set_focus();
    if (!wait_until([&] { return (*window)->is_focused().value_or(false); })) return nullptr;
    return *window;
  }

  TestApp test_;
};

bool run(std::vector<std::string> args) {
  std::vector<gchar*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  gint status = 1;
  return g_spawn_sync(nullptr, argv.data(), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
}

TEST_F(WindowChromeGui, AcceleratorOfAMenuItemReachesTheMenuHandler) {
  if (!on_private_display()) return;
  Menu menu;
  Submenu go{"Go", true, SubmenuRole::Plain, {}};
  go.entries.emplace_back(MenuItem{"go-reload", "Reload", *parse_accelerator("Ctrl+R"), true});
  menu.append(go);
  ASSERT_TRUE(test_.app->set_menu(menu));
  auto seen = std::make_shared<std::vector<std::string>>();
  test_.app->set_menu_handler(
      [seen](const ShellApp&, const MenuEvent& event) { seen->push_back(event.id); });

  auto window = open_start_page();
  ASSERT_TRUE(window);
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+r"}));
  EXPECT_TRUE(wait_until([&] { return !seen->empty(); }));
  EXPECT_EQ(*seen, std::vector<std::string>{"go-reload"});
  test_.app->set_menu_handler({});
}

// Ctrl-key presses reach the page first: the page sees every shortcut key, a shortcut the
// page prevents runs no menu item, and one it leaves runs its item once.
TEST_F(WindowChromeGui, PageGetsCtrlKeysBeforeTheMenu) {
  if (!on_private_display()) return;
  Menu menu = *make_default_menu("velmora", "velmora");
  Submenu go{"Go", true, SubmenuRole::Plain, {}};
  go.entries.emplace_back(MenuItem{"go-back", "Back", *parse_accelerator("Ctrl+["), true});
  go.entries.emplace_back(MenuItem{"go-forward", "Forward", *parse_accelerator("Ctrl+]"), true});
  go.entries.emplace_back(MenuItem{"go-reload", "Reload", *parse_accelerator("Ctrl+R"), true});
  ASSERT_TRUE(menu.insert(go, 4));
  ASSERT_TRUE(test_.app->set_menu(menu));
  auto seen = std::make_shared<std::vector<std::string>>();
  test_.app->set_menu_handler(
      [seen](const ShellApp&, const MenuEvent& event) { seen->push_back(event.id); });
  auto count = [seen](const std::string& id) { return std::ranges::count(*seen, id); };

  auto window = open_start_page();
  ASSERT_TRUE(window);
  ASSERT_TRUE(evaluate(*window,
                       "window.keys = []; window.block = false;"
                       "addEventListener('keydown', function (e) {"
                       "  if (!e.ctrlKey || e.key === 'Control') return;"
                       "  keys.push(e.key);"
                       "  if (block && e.key === 'r') e.preventDefault();"
                       "}, true); true"));
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"ctrl+z", "z"}, {"ctrl+a", "a"},           {"ctrl+x", "x"},
      {"ctrl+v", "v"}, {"ctrl+bracketleft", "["}, {"ctrl+bracketright", "]"},
      {"ctrl+r", "r"}};
  std::string typed;
  for (const auto& [key, name] : keys) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", key}));
    typed += (typed.empty() ? "" : " ") + name;
    EXPECT_TRUE(wait_until([&] {
      return evaluate(*window, "keys.join(' ')") == "\"" + typed + "\"";
    })) << evaluate(*window, "keys.join(' ')").value_or("?");
  }
  EXPECT_TRUE(wait_until([&] { return count("go-reload") == 1; }));
  EXPECT_EQ(count("go-back"), 1);
  EXPECT_EQ(count("go-forward"), 1);

  // Prevented by the page: no Reload. The Forward press after it is handled in turn, so once it
  // has run, the prevented press has been settled.
  ASSERT_TRUE(evaluate(*window, "block = true"));
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+r"}));
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+bracketright"}));
  EXPECT_TRUE(wait_until([&] { return count("go-forward") == 2; }));
  EXPECT_EQ(count("go-reload"), 1);

  // Without the page's focus the shortcut goes straight to the menu.
  GtkWidget* entry = nullptr;
  {
    auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test_.app.get());
    GtkWindow* native = gtk_app->active_window()->native()->window();
    gtk_window_set_focus(native, nullptr);
    entry = gtk_window_get_focus(native);
  }
  EXPECT_EQ(entry, nullptr);
  ASSERT_TRUE(run({"xdotool", "key", "--clearmodifiers", "ctrl+r"}));
  EXPECT_TRUE(wait_until([&] { return count("go-reload") == 2; }));
  test_.app->set_menu_handler({});
}

TEST(WindowChromeMenu, DisabledMenuItemGetsNoAccelerator) {
  TestApp test = build_test_app();
  ASSERT_TRUE(test.app);
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test.app.get());
  ASSERT_NE(gtk_app, nullptr);
  Menu menu;
  Submenu go{"Go", true, SubmenuRole::Plain, {}};
  go.entries.emplace_back(MenuItem{"go-off", "Off", *parse_accelerator("Ctrl+K"), false});
  menu.append(go);
  ASSERT_TRUE(test.app->set_menu(menu));
  g_auto(GStrv) accels =
      gtk_application_get_accels_for_action(gtk_app->native(), "app.menu-item('go-off')");
  EXPECT_EQ(accels[0], nullptr) << "a disabled item answers to " << accels[0];
}

TEST_F(WindowChromeGui, PressInTheDragStripMovesTheWindowWithThePointer) {
  if (!on_private_display()) return;
  auto window = open_start_page();
  ASSERT_TRUE(window);
  (void)window->unmaximize();
  const auto before = window->outer_position();
  ASSERT_TRUE(before);
  // A point of free page background in the strip: 20 pixels below the top edge, a third of the
  // way across (the window buttons sit at the right end).
  int x = 0;
  int y = 0;
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test_.app.get());
  ASSERT_NE(gtk_app, nullptr);
  GtkWidget* view = nullptr;
  {
    auto active = gtk_app->active_window();
    ASSERT_TRUE(active && active->native());
    view = GTK_WIDGET(active->native()->web_view());
  }
  gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
  GtkAllocation area;
  gtk_widget_get_allocation(view, &area);
  x += area.x + area.width / 3;
  y += area.y + 20;
  ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}));
  ASSERT_TRUE(run({"xdotool", "mousedown", "1"}));
  // The window manager takes the pointer once the page has asked for the move.
  wait_until([] { return false; }, std::chrono::milliseconds(500));
  for (int step = 1; step <= 5; ++step) {
    ASSERT_TRUE(run(
        {"xdotool", "mousemove", std::to_string(x + step * 20), std::to_string(y + step * 12)}));
    wait_until([] { return false; }, std::chrono::milliseconds(40));
  }
  ASSERT_TRUE(run({"xdotool", "mouseup", "1"}));
  EXPECT_TRUE(wait_until([&] {
    auto now = window->outer_position();
    return now && now->x - before->x >= 50 && now->y - before->y >= 30;
  })) << "the window stayed at "
      << before->x << "," << before->y;
}

GtkWidget* find_widget(GtkWidget* root, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  GtkWidget* found = nullptr;
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
    found = find_widget(GTK_WIDGET(l->data), type);
  }
  g_list_free(children);
  return found;
}

TEST_F(WindowChromeGui, WindowButtonsAndTheMenuButtonFloatAtTheTopEnd) {
  auto window = open_start_page();
  ASSERT_TRUE(window);
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test_.app.get());
  auto active = gtk_app->active_window();
  ASSERT_TRUE(active && active->native());
  GtkWidget* bar = find_widget(GTK_WIDGET(active->native()->window()), GTK_TYPE_HEADER_BAR);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(bar)));
  EXPECT_EQ(gtk_widget_get_halign(bar), GTK_ALIGN_END);
  EXPECT_EQ(gtk_widget_get_valign(bar), GTK_ALIGN_START);
  gboolean shows_menubar = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-shell-shows-menubar", &shows_menubar, nullptr);
  GtkWidget* menu_button = find_widget(bar, GTK_TYPE_MENU_BUTTON);
  EXPECT_EQ(menu_button != nullptr, !shows_menubar);
  if (menu_button != nullptr) {
    EXPECT_EQ(gtk_menu_button_get_menu_model(GTK_MENU_BUTTON(menu_button)),
              gtk_application_get_menubar(gtk_app->native()));
  }
}

// The floating button bar takes presses only on its buttons: beside them the page gets them.
TEST_F(WindowChromeGui, ButtonBarPassesPressesBesideItsButtonsToThePage) {
  if (!on_private_display()) return;
  auto window = open_start_page();
  ASSERT_TRUE(window);
  (void)window->unmaximize();
  // A button over the whole page: a live element, so the drag strip leaves its presses alone.
  // Styled through the object model: the start page's policy refuses style attributes.
  ASSERT_TRUE(evaluate(*window,
                       "var b = document.createElement('button');"
                       "b.style.position = 'fixed'; b.style.left = '0'; b.style.top = '0';"
                       "b.style.width = '100%'; b.style.height = '100%';"
                       "document.body.appendChild(b); window.presses = 0;"
                       "b.addEventListener('mousedown', function () { presses++; }); true"));
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test_.app.get());
  auto active = gtk_app->active_window();
  ASSERT_TRUE(active && active->native());
  GtkWidget* bar = find_widget(GTK_WIDGET(active->native()->window()), GTK_TYPE_HEADER_BAR);
  ASSERT_NE(bar, nullptr);
  auto screen_point = [](GtkWidget* widget, int dx, int dy) {
    int x = 0;
    int y = 0;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    gtk_widget_translate_coordinates(widget, top, dx, dy, &x, &y);
    int ox = 0;
    int oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
    return std::pair(ox + x, oy + y);
  };
  // The bar's own padding, left of its first button; clicked once the pointer is seen there
  // (the window manager may still be placing the window).
  ASSERT_TRUE(wait_until([&] {
    const auto [x, y] = screen_point(bar, 2, 2);
    if (!run({"xdotool", "mousemove", std::to_string(x), std::to_string(y)})) return false;
    // The pointer in the bar's own coordinates: its window's, less the bar's place in that
    // window when the bar draws on its parent's.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(bar));
    int px = -1;
    int py = -1;
    gdk_window_get_device_position(gtk_widget_get_window(bar), gdk_seat_get_pointer(seat), &px, &py,
                                   nullptr);
    if (!gtk_widget_get_has_window(bar)) {
      GtkAllocation place;
      gtk_widget_get_allocation(bar, &place);
      px -= place.x;
      py -= place.y;
    }
    return px == 2 && py == 2;
  }));
  ASSERT_TRUE(run({"xdotool", "click", "1"}));
  EXPECT_TRUE(wait_until([&] { return evaluate(*window, "presses") == "1"; }));

  // The maximize button still takes its press.
  GtkWidget* maximize = nullptr;
  std::function<void(GtkWidget*)> look = [&](GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) &&
        gtk_style_context_has_class(gtk_widget_get_style_context(widget), "maximize")) {
      maximize = widget;
    }
    if (GTK_IS_CONTAINER(widget))
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* w, gpointer f) { (*static_cast<std::function<void(GtkWidget*)>*>(f))(w); },
          &look);
  };
  look(bar);
  if (maximize == nullptr) GTEST_SKIP() << "the window manager's layout shows no maximize button";
  GtkAllocation area;
  gtk_widget_get_allocation(maximize, &area);
  const auto [bx, by] = screen_point(maximize, area.width / 2, area.height / 2);
  ASSERT_TRUE(run({"xdotool", "mousemove", std::to_string(bx), std::to_string(by), "click", "1"}));
  EXPECT_TRUE(wait_until([&] { return window->is_maximized().value_or(false); }));
  EXPECT_EQ(evaluate(*window, "presses"), "1");
}

// Tab goes round the welcome panel's stops, and each shows where it is: one of the panel's
// links (the page styles their keyboard focus) or a window control with its focus drawn. No
// stop leaves the focus with the page as a whole or with nothing at all.
TEST_F(WindowChromeGui, EveryTabStopOnTheWelcomePanelIsVisible) {
  if (!on_private_display()) return;
  auto opened = open_portal_window(test_.app, "main", LocalPage{"index.html#welcome"});
  ASSERT_TRUE(opened);
  PortalWindow window = *opened;
  ASSERT_TRUE(wait_for_page(*window, std::string(config::kLocalOrigin)));
  (void)window->set_focus();
  ASSERT_TRUE(wait_until([&] { return window->is_focused().value_or(false); }));
  ASSERT_TRUE(wait_until(
      [&] { return evaluate(*window, "document.getElementById('welcome').hidden") == "false"; }));
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test_.app.get());
  GtkWindow* native = gtk_app->active_window()->native()->window();
  GtkWidget* view = GTK_WIDGET(gtk_app->active_window()->native()->web_view());
  // The stop after each Tab, once the focus has settled.
  std::vector<std::string> stops;
  // Eight times forward, then four times back.
  for (int press = 0; press < 12; ++press) {
    ASSERT_TRUE(run({"xdotool", "key", press < 8 ? "Tab" : "shift+Tab"}));
    std::string stop;
    wait_until(
        [&] {
          GtkWidget* focus = gtk_window_get_focus(native);
          if (focus == view) {
            stop = evaluate(*window,
                            "document.hasFocus() && document.activeElement &&"
                            " document.activeElement !== document.body ?"
                            " document.activeElement.id : ''")
                       .value_or("");
            if (stop == "\"\"") stop.clear();
          } else if (focus != nullptr && gtk_widget_has_visible_focus(focus)) {
            stop = G_OBJECT_TYPE_NAME(focus);
          } else {
            stop.clear();
          }
          // Every press moves the focus on: the stop before it may still be seen for a moment.
          return !stop.empty() && (stops.empty() || stop != stops.back());
        },
        std::chrono::seconds(2));
    GtkWidget* focus = gtk_window_get_focus(native);
    EXPECT_FALSE(stop.empty()) << "Tab " << press + 1 << " left the focus nowhere to be seen: on "
                               << (focus != nullptr ? G_OBJECT_TYPE_NAME(focus) : "nothing");
    stops.push_back(stop);
  }
  // Round and round: the panel's two links, then the menu beside the window buttons (the
  // window buttons themselves take no focus); back the same way.
  const std::string in = "\"signIn\"";
  const std::string out = "\"create\"";
  const std::string menu = "GtkMenuButton";
  EXPECT_EQ(stops, (std::vector<std::string>{in, out, menu, in, out, menu, in, out,  //
                                             in, menu, out, in}));
}

// The labels of a menu shell's items, in order.
std::vector<std::string> item_labels(GtkWidget* shell) {
  std::vector<std::string> labels;
  g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = items; l != nullptr; l = l->next) {
    const char* label =
        GTK_IS_MENU_ITEM(l->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)) : nullptr;
    labels.emplace_back(label != nullptr ? label : "");
  }
  return labels;
}

GtkWidget* item_labelled(GtkWidget* shell, const std::string& label) {
  g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* l = items; l != nullptr; l = l->next) {
    const char* text =
        GTK_IS_MENU_ITEM(l->data) ? gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)) : nullptr;
    if (text != nullptr && label == text) return GTK_WIDGET(l->data);
  }
  return nullptr;
}

// Every submenu of a menu shell's items that is mapped, by its item's label, in order.
class SubmenuMaps {
 public:
  explicit SubmenuMaps(GtkWidget* shell) {
    g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = items; l != nullptr; l = l->next) {
      if (!GTK_IS_MENU_ITEM(l->data)) continue;
      GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data));
      if (submenu == nullptr) continue;
      labels_.push_back(std::make_unique<Entry>(
          Entry{this, gtk_menu_item_get_label(GTK_MENU_ITEM(l->data)), submenu, 0}));
      Entry* entry = labels_.back().get();
      entry->handler = g_signal_connect(submenu, "map", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                          auto* seen = static_cast<Entry*>(data);
                                          seen->owner->mapped.push_back(seen->label);
                                        }),
                                        entry);
    }
  }
  SubmenuMaps(const SubmenuMaps&) = delete;
  SubmenuMaps& operator=(const SubmenuMaps&) = delete;
  ~SubmenuMaps() {
    for (const auto& entry : labels_) g_signal_handler_disconnect(entry->submenu, entry->handler);
  }
  std::vector<std::string> mapped;

 private:
  struct Entry {
    SubmenuMaps* owner;
    std::string label;
    GtkWidget* submenu;
    gulong handler;
  };
  std::vector<std::unique_ptr<Entry>> labels_;
};

// A press and release of the first button in the middle of a widget, as the user makes it.
bool click_middle_of(GtkWidget* widget) {
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr || !gdk_window_is_viewable(surface)) return false;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(surface, &x, &y);
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  return run({"xdotool", "mousemove", std::to_string(x + area.x + area.width / 2),
              std::to_string(y + area.y + area.height / 2)}) &&
         run({"xdotool", "click", "1"});
}

// Help has no items here. In the menu bar and in the menu beside the window buttons it keeps
// its place, last, greyed out, with nothing to open: a click on it opens no menu, and moving
// along the menus with the keys passes it by. Each time the menu opened after it witnesses that
// the click or key before it has been handled.
TEST_F(WindowChromeGui, HelpWithoutItemsIsInsensitiveAndOpensNothing) {
  if (!on_private_display()) return;
  ASSERT_TRUE(build_app_menu(test_.app));
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test_.app.get());
  GMenuModel* model = gtk_application_get_menubar(gtk_app->native());
  // Help in a menu shell (the bar, or the menu beside the window buttons): last, after Go and
  // Window, shown but greyed out, with no menu; a click on it opens nothing, and the click on
  // File after it opens File alone. `then` checks more with the menus mapped so far.
  const auto check_help = [](GtkWidget* shell, const std::function<void(SubmenuMaps&)>& then) {
    const auto labels = item_labels(shell);
    ASSERT_EQ(labels.size(), 7U);
    EXPECT_EQ(labels[4], "Go");
    EXPECT_EQ(labels[5], "Window");
    EXPECT_EQ(labels[6], "Help");
    GtkWidget* help = item_labelled(shell, "Help");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(gtk_widget_get_visible(help));
    EXPECT_FALSE(gtk_widget_is_sensitive(help)) << "Help is not greyed out";
    EXPECT_EQ(gtk_menu_item_get_submenu(GTK_MENU_ITEM(help)), nullptr) << "Help opens a menu";
    SubmenuMaps maps(shell);
    ASSERT_TRUE(click_middle_of(help));
    ASSERT_TRUE(click_middle_of(item_labelled(shell, "File")));
    ASSERT_TRUE(wait_until([&] { return !maps.mapped.empty(); }));
    EXPECT_EQ(maps.mapped, std::vector<std::string>{"File"}) << "a click on Help opened a menu";
    then(maps);
  };

  // The menu bar, as GTK draws the application's menu bar in a window of the application.
  GtkWidget* bar_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const std::unique_ptr<GtkWidget, decltype(&gtk_widget_destroy)> bar_window_owned(
      bar_window, &gtk_widget_destroy);
  gtk_widget_insert_action_group(bar_window, "app", G_ACTION_GROUP(gtk_app->native()));
  gtk_window_set_default_size(GTK_WINDOW(bar_window), 700, 80);
  GtkWidget* bar = gtk_menu_bar_new_from_model(model);
  gtk_container_add(GTK_CONTAINER(bar_window), bar);
  gtk_widget_show_all(bar_window);
  gtk_window_present(GTK_WINDOW(bar_window));
  ASSERT_TRUE(wait_until([&] {
    GdkWindow* surface = gtk_widget_get_window(bar);
    return surface != nullptr && gdk_window_is_viewable(surface);
  }));
  ASSERT_NO_FATAL_FAILURE(check_help(bar, [&](SubmenuMaps& maps) {
    // From File to the application menu, and on round to the last menu that opens: Window.
    ASSERT_TRUE(run({"xdotool", "key", "Left", "Left"}));
    ASSERT_TRUE(wait_until([&] { return maps.mapped.size() >= 3; }));
    EXPECT_EQ(maps.mapped.back(), "Window") << "the keys stopped at Help";
    EXPECT_EQ(std::ranges::count(maps.mapped, "Help"), 0);
    gtk_menu_shell_deactivate(GTK_MENU_SHELL(bar));
  }));

  // The menu beside the window buttons.
  auto window = open_start_page();
  ASSERT_TRUE(window);
  auto active = gtk_app->active_window();
  ASSERT_TRUE(active && active->native());
  GtkWidget* button = find_widget(GTK_WIDGET(active->native()->window()), GTK_TYPE_MENU_BUTTON);
  if (button == nullptr) GTEST_SKIP() << "the desktop shows the menu bar itself";
  GtkWidget* popup = GTK_WIDGET(gtk_menu_button_get_popup(GTK_MENU_BUTTON(button)));
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(click_middle_of(button));
  ASSERT_TRUE(wait_until([&] { return gtk_widget_get_mapped(popup) != FALSE; }));
  ASSERT_NO_FATAL_FAILURE(check_help(popup, [&](SubmenuMaps&) {
    EXPECT_TRUE(gtk_widget_get_mapped(popup)) << "a click on Help closed the menu";
  }));
  gtk_menu_popdown(GTK_MENU(popup));
}

TEST_F(WindowChromeGui, MessageDialogHasNoParentAndAnswersOnAThreadOfItsOwn) {
  DialogService* dialogs = test_.app->dialogs();
  ASSERT_NE(dialogs, nullptr);
  MessageDialog message = dialogs->new_message("An update is ready.");
  EXPECT_EQ(message.title, "velmora");
  message.confirm_label = "Install";
  message.cancel_label = "Later";
  struct Seen {
    std::atomic<bool> done{false};
    DialogAnswer answer;
    bool on_main = true;
  };
  auto seen = std::make_shared<Seen>();
  const GThread* main_thread = g_thread_self();
  ASSERT_TRUE(dialogs->show(message, [seen, main_thread](DialogAnswer answer) {
    seen->answer = answer;
    seen->on_main = g_thread_self() == main_thread;
    seen->done = true;
  }));
  GtkWidget* dialog = nullptr;
  ASSERT_TRUE(
      wait_until([&] { return (dialog = newest_shown(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
  EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), nullptr);
  EXPECT_FALSE(gtk_window_get_modal(GTK_WINDOW(dialog)));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  ASSERT_TRUE(wait_until([&] { return seen->done.load(); }));
  EXPECT_EQ(seen->answer.kind, DialogAnswerKind::Confirmed);
  EXPECT_EQ(seen->answer.label, "Install");
  EXPECT_FALSE(seen->on_main);
}

}  // namespace
}  // namespace velmora::testing
