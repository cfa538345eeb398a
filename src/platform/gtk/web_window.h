// One native window holding one web view: the overlay title bar, the web view's hooks, the
// page scripts and the last button press (for window drags started by the page).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.h"
#include "platform/window.h"

namespace velmora::gtk {

enum class TitleBar { Overlay, Native };

enum class PageLoadStage { Started, Finished };

// The side of the window the floating buttons are on.
enum class ButtonSide { Left, Right };

// What the web view asks of the code above it. Every hook runs on the main thread.
struct WebWindowHooks {
  // A navigation of the main frame or a sub-frame: true lets it load.
  std::function<bool(const std::string& address, NavigationSource source)> navigation;
  // A page asked for a new window; the web view never makes one itself.
  std::function<void(const std::string& address)> new_window;
  std::function<void(PageLoadStage stage, const std::string& address)> page_load;
  // The window's own events: asked to close (before it goes), moved or resized, destroyed.
  std::function<void()> close_requested;
  std::function<void()> configured;
  std::function<void()> destroyed;
};

struct WebWindowSpec {
  std::string label;
  std::string address;
  std::string title;
  int width = 1280;
  int height = 820;
  int min_width = 420;
  int min_height = 560;
  std::uint32_t background_rgba = 0x16171aff;
  TitleBar title_bar = TitleBar::Overlay;
  std::vector<InitializationScript> scripts;  // run at the start of every document
};

// A mouse press as GTK delivered it to the window, kept for a drag the page asks for later.
struct ButtonPress {
  guint button = 0;
  gint root_x = 0;
  gint root_y = 0;
  guint32 time = 0;
};

class WebWindow {
 public:
  // Builds the window and its web view and starts loading the address; the window is shown
  // by show_first(), once its saved geometry is applied. The window owns this object: it goes
  // with the window's last reference, after the window's and the web view's signals are
  // disconnected. Main thread only.
  [[nodiscard]] static WebWindow* create(GtkApplication* app, WebKitWebContext* context,
                                         WebKitUserContentManager* content, WebWindowSpec spec,
                                         WebWindowHooks hooks, GMenuModel* window_menu);
  // The object behind a window or web view built here, or nullptr.
  [[nodiscard]] static WebWindow* from_widget(GtkWidget* widget);

  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] GtkWindow* window() const { return window_; }
  [[nodiscard]] WebKitWebView* web_view() const { return web_view_; }
  [[nodiscard]] std::string current_address() const;

  // Starts a user-driven window move with the held press; false when there is none.
  bool begin_move_with_held_press();
  // The maximize toggle: nothing for a window that is not resizable.
  void toggle_maximize();

  // Shows a window that is not shown yet, with the focus; nothing for one already shown.
  void show_first();
  void close();
  // The window's ground colour. The window buttons keep a backing of their own over it.
  void set_background(std::uint32_t rgba);
  [[nodiscard]] bool is_maximizable() const;
  // Whether the window's menu is up, or its chosen item is still running.
  [[nodiscard]] bool menu_is_up() const;

 private:
  WebWindow(std::string label, WebWindowHooks hooks);
  ~WebWindow() = default;
  // The object of the window that a signal came from (the window, or the window given as the
  // data of a web view's signal); nullptr once it has gone.
  static WebWindow* of(gpointer window);

  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_button_press(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self);
  static gboolean on_print(WebKitWebView* view, WebKitPrintOperation* print, gpointer self);
  static gboolean on_view_focus(GtkWidget* view, GtkDirectionType direction, gpointer self);
  static void on_buttons_allocated(GtkWidget* bar, GdkRectangle* allocation, gpointer self);
  static void on_layout_changed(GObject* settings, GParamSpec* property, gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_menu_toggled(GtkToggleButton* button, gpointer self);
  // Puts the buttons on the side the desktop's button layout names, in its order.
  void place_buttons();
  // Tells the page (the one shown and every later one) where the buttons are.
  void set_button_room(ButtonSide side, int width);
  // Hands the page a Tab press (Shift+Tab backwards), which moves its focus on by one element.
  void tab_in_page(GtkDirectionType direction);

  std::string label_;
  WebWindowHooks hooks_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  GtkWidget* button_bar_ = nullptr;   // the floating window buttons; owned by the window
  GtkWidget* menu_button_ = nullptr;  // in the bar, when the desktop shows no menu bar
  bool menu_up_ = false;
  bool destroyed_ = false;  // the window has gone; the object stays until its last reference
  ButtonSide side_ = ButtonSide::Right;
  std::optional<std::pair<ButtonSide, int>> room_;  // as the pages were told last
  // The room the shown buttons take, as last measured; 88 pixels on the left until then.
  std::pair<ButtonSide, int> measured_room_{ButtonSide::Left, 88};
  WebKitUserContentManager* content_ = nullptr;  // the web view's
  std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> room_script_{
      nullptr, &webkit_user_script_unref};
  gint64 last_wrap_us_ = 0;  // when the focus last went round to the page's start
  std::optional<ButtonPress> held_press_;
  // One style provider for the window's ground colour, loaded again for each colour.
  GObjectPtr<GtkCssProvider> ground_css_;
  // The key presses handed to the page first, each recognised when the web view gives it back
  // unhandled. Several can be with the page at once (a modifier pressed with the Ctrl key held,
  // then the key itself); a press the page handled never comes back, so only the latest few
  // are kept.
  struct KeyStamp {
    guint32 time;
    guint keyval;
    guint16 keycode;
    guint state;
    friend bool operator==(const KeyStamp&, const KeyStamp&) = default;
  };
  std::deque<KeyStamp> keys_with_page_;
  // The latest Tab press handed to the page, which may take the focus out of it.
  std::optional<KeyStamp> tab_with_page_;
};

// The colour as GDK takes it, each channel from 0 to 1.
[[nodiscard]] GdkRGBA to_gdk_rgba(Rgba colour);

// The style that collapses the native title bar and lets the window buttons float on the page.
void install_window_style();

}  // namespace velmora::gtk
