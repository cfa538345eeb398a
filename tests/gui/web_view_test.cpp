// Living in the web view on the real GTK platform: page dialogs answered without a dialog,
// the desktop's light or dark preference passed on, frames that start nothing on their own,
// window buttons legible on every page, print requests that show nothing, the Window menu, the
// menu's shortcut texts and the About dialog.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "config/build_config.h"
#include "gui_harness.h"
#include "platform/gtk/gtk_application.h"
#include "platform/gtk/web_window.h"
#include "shell/portal_window.h"
#include "support/concat.h"

namespace velmora::testing {
namespace {

// Whether any dialog of the toolkit is on the screen.
bool dialog_shown() { return newest_shown(GTK_TYPE_DIALOG) != nullptr; }

GtkWidget* find_widget(GtkWidget* root, GType type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(root, type)) return root;
  if (!GTK_IS_CONTAINER(root)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(root));
  for (GList* l = children; l != nullptr && found == nullptr; l = l->next) {
    found = find_widget(GTK_WIDGET(l->data), type);
  }
  g_list_free(children);
  return found;
}

class WebViewGui : public AppSuite<WebViewGui> {
 protected:
  static void SetUpTestSuite() {
    AppSuite::SetUpTestSuite();
    server_->add_page("/plain", "<!doctype html><title>plain</title><p>plain page</p>");
    server_->add_page("/dialogs",
                      "<!doctype html><title>dialogs</title><iframe id=f src='/inner'></iframe>");
    server_->add_page("/inner", "<!doctype html><title>inner</title><p>inner</p>");
    // Twelve hidden frames of other sites and of the mail program, as a page might carry.
    std::string hidden = "<!doctype html><title>hidden</title>";
    for (int i = 0; i < 6; ++i) {
      hidden += "<iframe style='display:none' src='https://tracker" + std::to_string(i) +
                ".example/'></iframe><iframe style='display:none' src='mailto:x" +
                std::to_string(i) + "@example.org'></iframe>";
    }
    hidden += "<iframe id=after src='/inner'></iframe>";
    server_->add_page("/hidden", hidden);
  }
  static PortalWindow open(std::string_view label, std::string_view path) {
    auto window = open_portal_window(test_->app, label, *Url::parse(server_->url(path)));
    EXPECT_TRUE(window.has_value());
    if (!window || !wait_for_page(**window, server_->url(path))) return nullptr;
    return *window;
  }
  static gtk::GtkShellApplication& gtk_app() {
    return *dynamic_cast<gtk::GtkShellApplication*>(test_->app.get());
  }
  static gtk::WebWindow* native(const PortalWindow& window) {
    auto wrapper = std::dynamic_pointer_cast<gtk::GtkWebviewWindow>(window);
    return wrapper ? wrapper->native() : nullptr;
  }
};

TEST_F(WebViewGui, PageDialogsReturnAtOnceInEveryFrameAndShowNothing) {
  auto window = open("main", "/dialogs");
  ASSERT_TRUE(window);
  ASSERT_EQ(evaluate(*window, "document.getElementById('f').contentDocument.readyState"),
            "\"complete\"");
  struct Case {
    const char* script;
    const char* answer;
  };
  // The main frame's alert and confirm belong to the dialog service's page script; prompt and
  // every dialog of a frame reach the web view, which answers them "cancelled".
  const Case cases[] = {
      {"prompt('name?', 'given')", "null"},
      {"document.getElementById('f').contentWindow.alert('x')", "null"},
      {"document.getElementById('f').contentWindow.confirm('x')", "false"},
      {"document.getElementById('f').contentWindow.prompt('x', 'given')", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const auto answer = evaluate(*window, std::string("JSON.stringify(") + c.script + " ?? null)");
    EXPECT_EQ(answer, std::string("\"") + c.answer + "\"");
    EXPECT_FALSE(dialog_shown());
  }
}

TEST_F(WebViewGui, PagesSeeTheDesktopsColourScheme) {
  GtkSettings* settings = gtk_settings_get_default();
  auto window = open("main", "/plain");
  ASSERT_TRUE(window);
  for (const gboolean dark : std::initializer_list<gboolean>{FALSE, TRUE, FALSE}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
    const std::string expected = dark ? "true" : "false";
    EXPECT_TRUE(wait_until([&] {
      return evaluate(*window, "matchMedia('(prefers-color-scheme: dark)').matches") == expected;
    }));
  }
}

TEST_F(WebViewGui, HiddenFramesOfOtherSitesStartNothing) {
  const std::size_t opened_before = test_->opener->opened().size();
  auto window = open("main", "/hidden");
  ASSERT_TRUE(window);
  // The last frame loaded after the twelve were decided.
  ASSERT_TRUE(wait_until([&] {
    return evaluate(*window, "document.getElementById('after').contentDocument.readyState") ==
           "\"complete\"";
  }));
  EXPECT_EQ(test_->opener->opened().size(), opened_before);
  EXPECT_EQ(evaluate(*window, "location.href"), concat("\"", server_->url("/hidden"), "\""));
}

// The buttons of a window's floating button bar, as drawn on the screen: for each, the WCAG
// contrast between the colour most of it shows (its ground) and the colour that stands out most
// from that ground (its symbol), over the middle of the button.
std::vector<double> button_contrasts(GtkWindow* window) {
  std::vector<GtkWidget*> buttons;
  std::function<void(GtkWidget*)> look = [&](GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget) && gtk_widget_is_drawable(widget)) buttons.push_back(widget);
    if (GTK_IS_CONTAINER(widget)) {
      gtk_container_forall(
          GTK_CONTAINER(widget),
          [](GtkWidget* w, gpointer f) { (*static_cast<std::function<void(GtkWidget*)>*>(f))(w); },
          &look);
    }
  };
  look(GTK_WIDGET(window));
  const auto luminance = [](const guchar* p) {
    const auto linear = [](guchar v) {
      const double c = v / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(p[0]) + 0.7152 * linear(p[1]) + 0.0722 * linear(p[2]);
  };
  std::vector<double> contrasts;
  for (GtkWidget* button : buttons) {
    GtkAllocation area;
    gtk_widget_get_allocation(button, &area);
    int x = 0;
    int y = 0;
    gdk_window_get_origin(gtk_widget_get_window(button), &x, &y);
    x += area.x + area.width / 5;
    y += area.y + area.height / 5;
    const int width = area.width * 3 / 5;
    const int height = area.height * 3 / 5;
    g_autoptr(GdkPixbuf) shot =
        gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, width, height);
    if (shot == nullptr) continue;
    std::vector<double> seen;
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    for (int row = 0; row < height; ++row) {
      for (int col = 0; col < width; ++col) {
        seen.push_back(luminance(pixels + row * gdk_pixbuf_get_rowstride(shot) +
                                 col * gdk_pixbuf_get_n_channels(shot)));
      }
    }
    std::ranges::sort(seen);
    const double ground = seen[seen.size() / 2];
    const double symbol = std::abs(seen.front() - ground) > std::abs(seen.back() - ground)
                              ? seen.front()
                              : seen.back();
    contrasts.push_back((std::max(ground, symbol) + 0.05) / (std::min(ground, symbol) + 0.05));
  }
  return contrasts;
}

// The window buttons stay legible whatever lies under them: a white page, a dark page, and the
// shell's own welcome panel after a white page (whose theme colour was the last one set).
TEST_F(WebViewGui, WindowButtonsAreLegibleOnEveryPageAndPanel) {
  if (!on_private_display()) return;  // what is on the screen: a display of its own
  server_->add_page("/white",
                    "<!doctype html><meta name=theme-color content='#ffffff'><title>white</title>"
                    "<body style='background:#fff'><p>white</p>");
  server_->add_page("/dark",
                    "<!doctype html><meta name=theme-color content='#000000'><title>dark</title>"
                    "<body style='background:#000'><p>dark</p>");
  auto window = open("main", "/white");
  ASSERT_TRUE(window);
  gtk_window_present(native(window)->window());
  const auto settle = [] { wait_until([] { return false; }, std::chrono::milliseconds(800)); };
  const auto expect_legible = [&](const char* where) {
    SCOPED_TRACE(where);
    settle();
    const auto contrasts = button_contrasts(native(window)->window());
    ASSERT_GE(contrasts.size(), 1U);
    for (const double contrast : contrasts) EXPECT_GE(contrast, 3.0);
  };
  expect_legible("white page");
  ASSERT_TRUE(window->navigate(*Url::parse(server_->url("/dark"))));
  ASSERT_TRUE(wait_for_page(*window, server_->url("/dark")));
  expect_legible("dark page");
  ASSERT_TRUE(window->navigate(*Url::parse(server_->url("/white"))));
  ASSERT_TRUE(wait_for_page(*window, server_->url("/white")));
  settle();
  const std::string welcome = std::string(config::kLocalOrigin) + "/index.html#welcome";
  ASSERT_TRUE(window->navigate(*Url::parse(welcome)));
  ASSERT_TRUE(wait_for_page(*window, welcome));
  expect_legible("welcome panel after a white page");
}

// A page's print request returns at once and shows nothing.
TEST_F(WebViewGui, PrintRequestShowsNothing) {
  auto window = open("main", "/plain");
  ASSERT_TRUE(window);
  const auto before = shown_toplevels(GTK_TYPE_WINDOW).size();
  EXPECT_EQ(evaluate(*window, "window.print(); 'returned'"), "\"returned\"");
  wait_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(shown_toplevels(GTK_TYPE_WINDOW).size(), before);
  EXPECT_FALSE(dialog_shown());
}

TEST_F(WebViewGui, WindowMenuListsTheOpenWindowsAndBringsOneForward) {
  GMenuModel* list = gtk_app().window_list();
  auto entries = [list] {
    std::vector<std::string> found;
    for (int i = 0; i < g_menu_model_get_n_items(list); ++i) {
      g_autofree gchar* label = nullptr;
      g_autofree gchar* target = nullptr;
      g_menu_model_get_item_attribute(list, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(list, i, G_MENU_ATTRIBUTE_TARGET, "s", &target);
      found.push_back(std::string(label != nullptr ? label : "") + "|" +
                      (target != nullptr ? target : ""));
    }
    return found;
  };
  auto main = open("main", "/plain");
  ASSERT_TRUE(main);
  EXPECT_EQ(entries(), std::vector<std::string>{"velmora.|main"});
  auto extra = open("w2", "/plain");
  ASSERT_TRUE(extra);
  EXPECT_EQ(entries(), (std::vector<std::string>{"velmora.|main", "velmora.|w2"}));
  // The Window menu of the menu bar carries the list.
  const Menu menu = *make_default_menu("velmora", "velmora");
  ASSERT_TRUE(test_->app->set_menu(menu));
  GMenuModel* bar = gtk_application_get_menubar(gtk_app().native());
  g_autoptr(GMenuModel) window_menu = nullptr;
  for (int i = 0; i < g_menu_model_get_n_items(bar) && window_menu == nullptr; ++i) {
    g_autofree gchar* title = nullptr;
    g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &title);
    if (g_strcmp0(title, "Window") == 0)
      window_menu = g_menu_model_get_item_link(bar, i, "submenu");
  }
  ASSERT_NE(window_menu, nullptr);
  const int sections = g_menu_model_get_n_items(window_menu);
  g_autoptr(GMenuModel) last =
      g_menu_model_get_item_link(window_menu, sections - 1, G_MENU_LINK_SECTION);
  EXPECT_EQ(last, list);

  if (window_manager_running()) {
    g_action_group_activate_action(G_ACTION_GROUP(gtk_app().native()), "present-window",
                                   g_variant_new_string("main"));
    EXPECT_TRUE(wait_until([&] { return main->is_focused().value_or(false); }));
  }
  ASSERT_TRUE(extra->close());
  EXPECT_TRUE(wait_until([&] { return entries() == std::vector<std::string>{"velmora.|main"}; }));
}

TEST_F(WebViewGui, MenuItemsShowTheirShortcuts) {
  Menu menu = *make_default_menu("velmora", "velmora");
  Submenu go{"Go", true, SubmenuRole::Plain, {}};
  go.entries.emplace_back(MenuItem{"go-back", "Back", *parse_accelerator("Cmd+["), true});
  go.entries.emplace_back(MenuItem{"go-home", "Home", *parse_accelerator("Cmd+Shift+H"), true});
  ASSERT_TRUE(menu.insert(go, 4));
  ASSERT_TRUE(test_->app->set_menu(menu));
  // Every item of the bar, by its label, with the shortcut text it shows.
  std::vector<std::string> shown;
  std::function<void(GMenuModel*)> walk = [&](GMenuModel* model) {
    for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
      g_autofree gchar* label = nullptr;
      g_autofree gchar* accel = nullptr;
      g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(model, i, "accel", "s", &accel);
      if (accel != nullptr) shown.push_back(std::string(label) + "=" + accel);
      for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
        g_autoptr(GMenuModel) child = g_menu_model_get_item_link(model, i, link);
        if (child != nullptr) walk(child);
      }
    }
  };
  walk(gtk_application_get_menubar(gtk_app().native()));
  const char* const expected[] = {"Back=<Control>bracketleft", "Home=<Control><Shift>h",
                                  "_Paste=<Control>v", "Quit velmora=<Control>q",
                                  "Toggle Full Screen=F11"};
  for (const char* item : expected) {
    EXPECT_NE(std::ranges::find(shown, item), shown.end()) << item;
  }

  // What the menu beside the window buttons draws: each item's shortcut label, read from its
  // widgets once the menu is shown.
  auto window = open("main", "/plain");
  ASSERT_TRUE(window);
  GtkWidget* button = find_widget(GTK_WIDGET(native(window)->window()), GTK_TYPE_MENU_BUTTON);
  if (button == nullptr) GTEST_SKIP() << "the desktop shows the menu bar itself";
  gtk_window_present(native(window)->window());
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
  GtkMenu* popup = gtk_menu_button_get_popup(GTK_MENU_BUTTON(button));
  ASSERT_NE(popup, nullptr) << "the menu is not a menu that draws shortcuts";
  EXPECT_TRUE(wait_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(popup)) != FALSE; }));
  std::vector<std::string> drawn;
  std::function<void(GtkWidget*)> read = [&](GtkWidget* menu) {
    g_autoptr(GList) items = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* l = items; l != nullptr; l = l->next) {
      if (!GTK_IS_MENU_ITEM(l->data)) continue;
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (child != nullptr && GTK_IS_ACCEL_LABEL(child)) {
        guint key = 0;
        GdkModifierType mods{};
        gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
        if (key != 0) {
          g_autofree gchar* name = gtk_accelerator_name(key, mods);
          drawn.push_back(std::string(gtk_label_get_label(GTK_LABEL(child))) + "=" + name);
        }
      }
      if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data))) read(sub);
    }
  };
  read(GTK_WIDGET(popup));
  for (const std::string item : expected) {
    // As GTK names the shortcut it draws ("<Primary>" for the Control key).
    const auto at = item.find('=');
    guint key = 0;
    GdkModifierType mods{};
    gtk_accelerator_parse(item.c_str() + at + 1, &key, &mods);
    g_autofree gchar* name = gtk_accelerator_name(key, mods);
    const std::string shown_as = item.substr(0, at + 1) + name;
    EXPECT_NE(std::ranges::find(drawn, shown_as), drawn.end()) << shown_as;
  }
  gtk_menu_popdown(popup);
}

TEST_F(WebViewGui, AboutDialogShowsTheCompiledInIconAndNoEmptyPage) {
  g_action_group_activate_action(G_ACTION_GROUP(gtk_app().native()), "about", nullptr);
  GtkWidget* about = nullptr;
  ASSERT_TRUE(wait_until([&] { return (about = newest_shown(GTK_TYPE_ABOUT_DIALOG)) != nullptr; }));
  GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(about));
  ASSERT_NE(logo, nullptr);
  EXPECT_GE(gdk_pixbuf_get_width(logo), 16);
  // No page to switch to that would be empty: the dialog has no credits and no licence.
  GtkWidget* stack = find_widget(about, GTK_TYPE_STACK);
  ASSERT_NE(stack, nullptr);
  int pages = 0;
  GList* children = gtk_container_get_children(GTK_CONTAINER(stack));
  for (GList* l = children; l != nullptr; l = l->next)
    pages += gtk_widget_get_visible(GTK_WIDGET(l->data));
  g_list_free(children);
  EXPECT_EQ(pages, 1);
  gtk_widget_destroy(about);
}

}  // namespace
}  // namespace velmora::testing
