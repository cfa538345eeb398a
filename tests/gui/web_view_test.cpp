// Living in the web view on the real GTK platform: page dialogs answered without a dialog,
// the desktop's light or dark preference passed on, frames that start nothing on their own,
// window buttons legible on the ground colour, the Window menu and the menu's shortcut texts.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui_harness.h"
#include "platform/gtk/gtk_application.h"
#include "platform/gtk/web_window.h"
#include "shell/portal_window.h"

namespace velmora::testing {
namespace {

// Whether any dialog of the toolkit is on the screen.
bool dialog_shown() { return newest_shown(GTK_TYPE_DIALOG) != nullptr; }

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
  EXPECT_EQ(evaluate(*window, "location.href"), "\"" + server_->url("/hidden") + "\"");
}

TEST_F(WebViewGui, WindowButtonsFollowTheGroundsLightness) {
  auto window = open("main", "/plain");
  ASSERT_TRUE(window);
  GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(native(window)->window()));
  struct Case {
    Rgba colour;
    bool dark;
  };
  const Case cases[] = {{{0x16, 0x17, 0x1a, 0xff}, true},
                        {{0xf9, 0xfb, 0xfd, 0xff}, false},
                        {{0x00, 0x66, 0xcc, 0xff}, true},
                        {{0xff, 0xd7, 0x00, 0xff}, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(window->set_background_color(c.colour));
    EXPECT_EQ(gtk_style_context_has_class(style, "velmora-dark-ground"), c.dark);
    EXPECT_EQ(gtk_style_context_has_class(style, "velmora-light-ground"), !c.dark);
  }
  // Where the two contrasts meet (relative luminance about 0.18): #757575 still takes light
  // buttons, #767676 dark ones.
  EXPECT_TRUE(gtk::is_dark_ground(0x757575ff));
  EXPECT_FALSE(gtk::is_dark_ground(0x767676ff));
}

TEST_F(WebViewGui, WindowMenuListsTheOpenWindowsAndBringsOneForward) {
  GMenuModel* list = gtk_app().window_list();
  auto entries = [list] {
    std::vector<std::string> found;
    for (int i = 0; i < g_menu_model_get_n_items(list); ++i) {
      gchar* label = nullptr;
      gchar* target = nullptr;
      g_menu_model_get_item_attribute(list, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(list, i, G_MENU_ATTRIBUTE_TARGET, "s", &target);
      found.push_back(std::string(label != nullptr ? label : "") + "|" +
                      (target != nullptr ? target : ""));
      g_free(label);
      g_free(target);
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
  GMenuModel* window_menu = nullptr;
  for (int i = 0; i < g_menu_model_get_n_items(bar); ++i) {
    gchar* title = nullptr;
    g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &title);
    if (g_strcmp0(title, "Window") == 0)
      window_menu = g_menu_model_get_item_link(bar, i, "submenu");
    g_free(title);
  }
  ASSERT_NE(window_menu, nullptr);
  const int sections = g_menu_model_get_n_items(window_menu);
  GMenuModel* last = g_menu_model_get_item_link(window_menu, sections - 1, G_MENU_LINK_SECTION);
  EXPECT_EQ(last, list);
  g_clear_object(&last);
  g_object_unref(window_menu);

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
      gchar* label = nullptr;
      gchar* accel = nullptr;
      g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &label);
      g_menu_model_get_item_attribute(model, i, "accel", "s", &accel);
      if (accel != nullptr) shown.push_back(std::string(label) + "=" + accel);
      g_free(label);
      g_free(accel);
      for (const char* link : {G_MENU_LINK_SUBMENU, G_MENU_LINK_SECTION}) {
        if (GMenuModel* child = g_menu_model_get_item_link(model, i, link)) {
          walk(child);
          g_object_unref(child);
        }
      }
    }
  };
  walk(gtk_application_get_menubar(gtk_app().native()));
  for (const char* expected :
       {"Back=<Control>bracketleft", "Home=<Control><Shift>h", "_Paste=<Control>v",
        "Quit velmora=<Control>q", "Toggle Full Screen=F11"}) {
    EXPECT_NE(std::ranges::find(shown, expected), shown.end()) << expected;
  }
}

TEST_F(WebViewGui, AboutDialogShowsTheCompiledInIcon) {
  g_action_group_activate_action(G_ACTION_GROUP(gtk_app().native()), "about", nullptr);
  GtkWidget* about = nullptr;
  ASSERT_TRUE(wait_until([&] { return (about = newest_shown(GTK_TYPE_ABOUT_DIALOG)) != nullptr; }));
  GdkPixbuf* logo = gtk_about_dialog_get_logo(GTK_ABOUT_DIALOG(about));
  ASSERT_NE(logo, nullptr);
  EXPECT_GE(gdk_pixbuf_get_width(logo), 16);
  gtk_widget_destroy(about);
}

}  // namespace
}  // namespace velmora::testing
