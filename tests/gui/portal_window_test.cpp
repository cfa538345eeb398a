// Portal windows on the real GTK platform with the shell's own hooks: what stays in the window,
// what goes to the default handler, extra windows, the start page and the drag strip.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <variant>

#include "config/build_config.h"
#include "gui_harness.h"
#include "platform/gtk/gtk_application.h"
#include "platform/gtk/gtk_webview_window.h"
#include "platform/gtk/web_window.h"
#include "shell/portal_window.h"
#include "support/concat.h"

namespace velmora::testing {
namespace {

class PortalWindowGui : public AppSuite<PortalWindowGui> {
 protected:
  static void SetUpTestSuite() {
    AppSuite::SetUpTestSuite();
    server_->add_page("/plain", "<!doctype html><title>plain</title><p>plain page</p>");
    server_->add_page("/links",
                      "<!doctype html><title>links</title>"
                      "<a id=ext href='https://example.org/elsewhere'>elsewhere</a>"
                      "<a id=mail href='mailto:someone@example.org'>mail</a>");
    server_->add_page("/frame",
                      "<!doctype html><title>frame</title>"
                      "<iframe src='https://example.org/framed'></iframe>"
                      "<iframe id=inner src='/inner' style='margin-top:100px;width:200px;"
                      "height:100px;border:0'></iframe>");
    server_->add_page("/strip",
                      "<!doctype html><title>strip</title>"
                      "<div class=app-shell><div class=sidebar id=side></div></div>"
                      "<div class=cfp-top id=top><span id=free>free</span><button id=control>b"
                      "</button><a href='#' id=link><span id=inlink>in a link</span></a></div>");
    server_->add_page("/inner",
                      "<!doctype html><body style='margin:0'><a href='https://example.org/clicked'"
                      " style='display:block;width:200px;height:100px'>go</a>");
  }
  static PortalWindow open(std::string_view label, const std::string& address) {
    auto url = Url::parse(address);
    EXPECT_TRUE(url.has_value()) << address;
    auto window = open_portal_window(test_->app, label, *url);
    EXPECT_TRUE(window.has_value());
    return window ? *window : nullptr;
  }

  static bool opener_saw(std::string_view address) {
    const auto opened = test_->opener->opened();
    return std::ranges::find(opened, address) != opened.end();
  }
};

struct LinkCase {
  const char* element;
  const char* address;
};

TEST_F(PortalWindowGui, LinksThatLeaveThePortalGoToTheOpenerAndThePageStays) {
  const LinkCase cases[] = {{"ext", "https://example.org/elsewhere"},
                            {"mail", "mailto:someone@example.org"}};
  auto window = open("main", server_->url("/links"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(*window, server_->url("/links")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    ASSERT_TRUE(evaluate(
        *window, std::string("document.getElementById('") + c.element + "').click(), true"));
    EXPECT_TRUE(wait_until([&] { return opener_saw(c.address); }));
    EXPECT_EQ(evaluate(*window, "location.href"), concat("\"", server_->url("/links"), "\""));
  }
}

// A frame's request for another site is cancelled; only the user's click in the frame hands
// the address to the default handler.
TEST_F(PortalWindowGui, LinkClickedInAFrameGoesToTheOpenerAndTheFrameItselfDoesNot) {
  if (!on_private_display()) return;
  auto window = open("main", server_->url("/frame"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(*window, server_->url("/frame")));
  ASSERT_TRUE(wait_until([&] {
    return evaluate(*window, "document.getElementById('inner').contentDocument.readyState") ==
           "\"complete\"";
  }));
  EXPECT_FALSE(opener_saw("https://example.org/framed"));
  // The middle of the frame, which its link fills, on the screen.
  auto* gtk_app = dynamic_cast<gtk::GtkShellApplication*>(test_->app.get());
  GtkWidget* view = GTK_WIDGET(gtk_app->active_window()->native()->web_view());
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(view), &x, &y);
  GtkAllocation area;
  gtk_widget_get_allocation(view, &area);
  const auto left =
      evaluate(*window, "document.getElementById('inner').getBoundingClientRect().left");
  const auto top =
      evaluate(*window, "document.getElementById('inner').getBoundingClientRect().top");
  ASSERT_TRUE(left && top);
  x += area.x + static_cast<int>(std::stod(*left)) + 100;
  y += area.y + static_cast<int>(std::stod(*top)) + 50;
  std::string at_x = std::to_string(x);
  std::string at_y = std::to_string(y);
  gchar* argv[] = {
      const_cast<gchar*>("xdotool"), const_cast<gchar*>("mousemove"), at_x.data(), at_y.data(),
      const_cast<gchar*>("click"),   const_cast<gchar*>("1"),         nullptr};
  gint status = 1;
  const bool ran = g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                                nullptr, nullptr, &status, nullptr);
  ASSERT_TRUE(ran && status == 0);
  EXPECT_TRUE(wait_until([] { return opener_saw("https://example.org/clicked"); }));
  EXPECT_FALSE(opener_saw("https://example.org/framed"));
  EXPECT_EQ(evaluate(*window, "location.href"), concat("\"", server_->url("/frame"), "\""));
}

TEST_F(PortalWindowGui, WindowOpenOfAnAllowedAddressOpensAnExtraWindow) {
  auto window = open("main", server_->url("/plain"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(*window, server_->url("/plain")));
  const std::string target = "https://" + std::string(config::kAppHost) + "/inbox";
  ASSERT_TRUE(evaluate(*window, "window.open('" + target + "'), true"));
  ASSERT_TRUE(wait_until([] { return test_->app->window("w2") != nullptr; }));
  EXPECT_EQ(test_->app->windows().size(), 2u);  // the page got no window of its own
}

// A window is listed from its building on and shown once its services have set it up (an
// extra window is built on a thread of its own). A close asked for before GTK has realized it
// closes it all the same, without telling a close: a window never shown has no geometry to
// keep.
TEST_F(PortalWindowGui, CloseOfAWindowNotRealizedYetClosesIt) {
  auto window = open("main", server_->url("/plain"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(*window, server_->url("/plain")));
  auto* gtk_window = dynamic_cast<gtk::GtkWebviewWindow*>(window.get());
  ASSERT_NE(gtk_window, nullptr);
  GtkWidget* native = GTK_WIDGET(gtk_window->native()->window());
  // Back to the state of a window that is built but not shown yet.
  gtk_widget_hide(native);
  gtk_widget_unrealize(native);
  ASSERT_FALSE(gtk_widget_get_realized(native));
  int close_told = 0;
  window->on_window_event([&close_told](const WindowEvent& event) {
    if (std::holds_alternative<WindowCloseRequested>(event)) ++close_told;
  });
  // Twice before either is carried out.
  ASSERT_TRUE(window->close());
  ASSERT_TRUE(window->close());
  EXPECT_TRUE(wait_until([] { return test_->app->windows().empty(); }))
      << "the window's close was dropped";
  EXPECT_EQ(close_told, 0);
}

TEST_F(PortalWindowGui, StartPageComesFromTheLocalScheme) {
  auto window = open_portal_window(test_->app, "main", LocalPage{"index.html"});
  ASSERT_TRUE(window);
  const std::string origin(config::kLocalOrigin);
  ASSERT_TRUE(wait_for_page(**window, origin + "/index.html"));
  EXPECT_EQ(evaluate(**window, "document.title"), "\"velmora.\"");
  EXPECT_EQ(evaluate(**window, "document.querySelectorAll('h1.mark').length"), "1");
  // The page's own script ran under the served policy: it has left the "loading" panel or is
  // in it with the others hidden.
  EXPECT_EQ(evaluate(**window,
                     "['loading','welcome','offline'].filter(function (id) {"
                     " return !document.getElementById(id).hidden; }).length"),
            "1");
}

TEST_F(PortalWindowGui, DragStripStyleElementExistsOnce) {
  auto window = open("main", server_->url("/plain"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(*window, server_->url("/plain")));
  EXPECT_EQ(evaluate(*window, "document.querySelectorAll('#vm-desktop-air').length"), "1");
}

// What the drag strip does in a page: it pads the sidebar's top and the top bar's side where the
// window buttons are, and takes a press (preventing its default, as a move begins) only on free
// background within its 44 pixels and with the main button.
TEST_F(PortalWindowGui, DragStripPadsThePageAndTakesOnlyFreePressesInItsStrip) {
  auto window = open("main", server_->url("/strip"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(*window, server_->url("/strip")));
  EXPECT_EQ(evaluate(*window,
                     "(function () {"
                     "  var room = window.__velmora_button_room || {side: 'left', width: 88};"
                     "  var top = getComputedStyle(document.getElementById('top'));"
                     "  return [getComputedStyle(document.getElementById('side')).paddingTop,"
                     "          top['padding-' + room.side] === room.width + 'px'];"
                     "})()"),
            "[\"44px\",true]");
  struct Press {
    const char* target;
    int y;
    int button;
    bool taken;
  };
  for (const Press& press : {Press{"free", 20, 0, true}, Press{"free", 44, 0, true},
                             Press{"free", 45, 0, false}, Press{"free", 20, 2, false},
                             Press{"control", 20, 0, false}, Press{"inlink", 20, 0, false}}) {
    SCOPED_TRACE(concat(press.target, " at ", std::to_string(press.y), ", button ",
                        std::to_string(press.button)));
    EXPECT_EQ(evaluate(*window, concat("!document.getElementById('", press.target,
                                       "').dispatchEvent(new MouseEvent('mousedown', {bubbles: "
                                       "true, cancelable: true, detail: 1, clientY: ",
                                       std::to_string(press.y),
                                       ", button: ", std::to_string(press.button), "}))")),
              press.taken ? "true" : "false");
  }
}

TEST_F(PortalWindowGui, WindowHasTheOverlayLookAndTitle) {
  auto window = open("main", server_->url("/plain"));
  ASSERT_TRUE(window);
  ASSERT_TRUE(wait_for_page(*window, server_->url("/plain")));
  GtkWidget* shown = newest_shown(GTK_TYPE_WINDOW);
  ASSERT_NE(shown, nullptr);
  GtkWindow* native = GTK_WINDOW(shown);
  EXPECT_STREQ(gtk_window_get_title(native), "velmora.");
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(native, &width, &height);  // the screen may hold it smaller
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 820);
  // The page reaches the top edge: no title bar lies between the frame and the web view, so
  // the view starts as far from the top as from the left (the frame's own border).
  GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(native));
  ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(overlay));
  int x = -1;
  int y = -1;
  ASSERT_TRUE(gtk_widget_translate_coordinates(view, GTK_WIDGET(native), 0, 0, &x, &y));
  EXPECT_EQ(y, x);
  EXPECT_LE(y, 10);
}

}  // namespace
}  // namespace velmora::testing
