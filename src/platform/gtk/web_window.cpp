#include "platform/gtk/web_window.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/button_room.h"
#include "platform/gtk/gobject_ptr.h"

namespace velmora::gtk {
namespace {

constexpr const char* kSelfKey = "velmora-web-window";

// The window has no title bar of its own: the empty title-bar box is collapsed, and the header
// bar that carries the window buttons is transparent and only as large as its buttons. Each
// button carries a backing of its own, so that it stays legible over whatever lies under it
// (the page, the shell's own panels, any ground colour); keyboard focus rings it.
constexpr const char* kWindowCss = R"css(
.titlebar:not(headerbar) { min-height: 0; padding: 0; border: none; background: none; box-shadow: none; }
headerbar.velmora-buttons { background: none; border: none; box-shadow: none; min-height: 0; padding: 6px 8px; margin: 0; }
headerbar.velmora-buttons button { margin: 0 2px; border: none; border-radius: 100px; background: rgba(22, 23, 26, 0.86); color: #f9fbfd; box-shadow: none; text-shadow: none; -gtk-icon-shadow: none; outline: none; }
headerbar.velmora-buttons button:hover { background: rgba(58, 63, 69, 0.94); color: #ffffff; }
headerbar.velmora-buttons button:active, headerbar.velmora-buttons button:checked { background: rgba(84, 91, 99, 0.96); }
headerbar.velmora-buttons button:backdrop { color: #d4dbe1; }
headerbar.velmora-buttons button:focus { box-shadow: 0 0 0 2px #a6bccb; }
)css";

// The side the desktop's button layout puts the window buttons on: "close" before the colon
// puts them on the left, anything else on the right (GNOME's default).
ButtonSide buttons_side() {
  gchar* raw = nullptr;
  g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &raw, nullptr);
  const GCharPtr layout(raw);
  const std::string_view text = layout ? layout.get() : "";
  const std::string_view left = text.substr(0, text.find(':'));
  std::size_t at = 0;
  while (at <= left.size()) {
    const std::size_t end = std::min(left.find(',', at), left.size());
    if (left.substr(at, end - at) == "close") return ButtonSide::Left;
    at = end + 1;
  }
  return ButtonSide::Right;
}

// The page script that tells the page where the buttons are.
std::string room_script(ButtonSide side, int width) {
  return "window." + std::string(kButtonRoomGlobal) + " = {side: \"" +
         (side == ButtonSide::Left ? "left" : "right") + "\", width: " + std::to_string(width) +
         "}; window.dispatchEvent(new Event(\"" + std::string(kButtonRoomEvent) + "\"));";
}

// The page keeps this much room between the buttons and its own controls.
constexpr int kRoomBeyondButtons = 12;

// The drawn edges of the buttons in the bar: the window buttons, the window's icon and ☰. Each
// is drawn in its allocation less its style's margin.
struct ButtonEdges {
  int left = G_MAXINT;
  int right = G_MININT;
};

void take_button_edges(GtkWidget* widget, gpointer data) {
  if (!gtk_widget_get_visible(widget)) return;
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  const bool drawn_button =
      GTK_IS_BUTTON(widget) ||
      (gtk_style_context_has_class(style, "titlebutton") && !GTK_IS_SEPARATOR(widget));
  if (!drawn_button) {
    if (GTK_IS_CONTAINER(widget))
      gtk_container_forall(GTK_CONTAINER(widget), take_button_edges, data);
    return;
  }
  GtkAllocation area;
  gtk_widget_get_allocation(widget, &area);
  GtkBorder margin;
  gtk_style_context_get_margin(style, gtk_style_context_get_state(style), &margin);
  auto* edges = static_cast<ButtonEdges*>(data);
  edges->left = std::min(edges->left, area.x + margin.left);
  edges->right = std::max(edges->right, area.x + area.width - margin.right);
}

// How far the buttons reach into the window from its edge on their side; 0 with none shown.
// The bar lies against that edge, and neither it nor anything in it has a window of its own,
// so the buttons' allocations are in the bar's coordinates.
int buttons_reach(GtkWidget* bar, const GtkAllocation& bar_area, ButtonSide side) {
  ButtonEdges edges;
  gtk_container_forall(GTK_CONTAINER(bar), take_button_edges, &edges);
  if (edges.left > edges.right) return 0;
  return side == ButtonSide::Left ? edges.right - bar_area.x
                                  : bar_area.x + bar_area.width - edges.left;
}

bool desktop_shows_menubar() {
  gboolean shows = FALSE;
  g_object_get(gtk_settings_get_default(), "gtk-shell-shows-menubar", &shows, nullptr);
  return shows != FALSE;
}

GtkWidget* make_button_bar() {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  gtk_style_context_add_class(gtk_widget_get_style_context(bar), "velmora-buttons");
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  return bar;
}

GtkWidget* make_menu_button(GMenuModel* window_menu) {
  GtkWidget* button = gtk_menu_button_new();
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), window_menu);
  // A menu rather than a popover: GTK 3 popovers do not draw the items' shortcuts.
  gtk_menu_button_set_use_popover(GTK_MENU_BUTTON(button), FALSE);
  // A click leaves the keyboard focus where it was (in the page); Tab still reaches it.
  gtk_widget_set_focus_on_click(button, FALSE);
  gtk_button_set_image(GTK_BUTTON(button),
                       gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
  return button;
}

std::string request_address(WebKitNavigationAction* action) {
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

NavigationSource source_of(WebKitNavigationAction* action, const std::string& address,
                           const std::string& shown) {
  NavigationSource source;
  source.gesture =
      webkit_navigation_action_is_user_gesture(action) ? UserGesture::Yes : UserGesture::No;
  // The web view does not say which frame asks. The main frame is certain only while its own
  // load is redirected: the view then already shows the address it asks about.
  const bool main_redirect = webkit_navigation_action_is_redirect(action) && address == shown;
  source.frame = main_redirect ? NavigationFrame::Main : NavigationFrame::Other;
  return source;
}

}  // namespace

GdkRGBA to_gdk_rgba(Rgba colour) {
  return GdkRGBA{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0,
                 colour.alpha / 255.0};
}

void install_window_style() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  const GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), kWindowCss, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(provider.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

WebWindow::WebWindow(std::string label, WebWindowHooks hooks)
    : label_(std::move(label)), hooks_(std::move(hooks)) {}

WebWindow* WebWindow::create(GtkApplication* app, WebKitWebContext* context,
                             WebKitUserContentManager* content, WebWindowSpec spec,
                             WebWindowHooks hooks, GMenuModel* window_menu) {
  install_window_style();
  auto* self = new WebWindow(spec.label, std::move(hooks));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = GTK_WINDOW(window);
  // The window owns this object, known by the time the application lists the window.
  g_object_set_data_full(G_OBJECT(window), kSelfKey, self,
                         [](gpointer data) { delete static_cast<WebWindow*>(data); });
  gtk_window_set_title(self->window_, spec.title.c_str());
  gtk_window_set_default_size(self->window_, spec.width, spec.height);
  if (spec.title_bar == TitleBar::Overlay) {
    gtk_window_set_titlebar(self->window_, gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
  }
  self->ground_css_.reset(gtk_css_provider_new());
  gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                 GTK_STYLE_PROVIDER(self->ground_css_.get()),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  self->set_background(spec.background_rgba);
  if (app != nullptr) {
    gtk_window_set_application(self->window_, app);
    gtk_widget_insert_action_group(window, "app", G_ACTION_GROUP(app));
  }

  // First of the page scripts, so that the drag strip's style finds the room at once.
  self->content_ = content;
  self->set_button_room(self->measured_room_.first, self->measured_room_.second);
  for (const auto& source : spec.scripts) {
    const std::unique_ptr<WebKitUserScript, decltype(&webkit_user_script_unref)> script(
        webkit_user_script_new(source.source.c_str(),
                               source.frames == ScriptFrames::MainFrameOnly
                                   ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                   : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr),
        &webkit_user_script_unref);
    webkit_user_content_manager_add_script(content, script.get());
  }
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  self->web_view_ = WEBKIT_WEB_VIEW(view);
  const GdkRGBA ground = to_gdk_rgba(unpack_rgba(spec.background_rgba));
  webkit_web_view_set_background_color(self->web_view_, &ground);

  GtkWidget* overlay = gtk_overlay_new();
  gtk_widget_set_size_request(overlay, spec.min_width, spec.min_height);
  gtk_container_add(GTK_CONTAINER(overlay), view);
  if (spec.title_bar == TitleBar::Overlay) {
    GtkWidget* bar = make_button_bar();
    self->button_bar_ = bar;
    if (window_menu != nullptr && !desktop_shows_menubar()) {
      self->menu_button_ = make_menu_button(window_menu);
      g_signal_connect_object(self->menu_button_, "toggled", G_CALLBACK(on_menu_toggled), window,
                              GConnectFlags{});
    }
    self->place_buttons();
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
    // The bar's own area passes presses to the page; its buttons keep their own.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), bar, TRUE);
    g_signal_connect_object(bar, "size-allocate", G_CALLBACK(on_buttons_allocated), window,
                            GConnectFlags{});
    g_signal_connect_object(gtk_settings_get_default(), "notify::gtk-decoration-layout",
                            G_CALLBACK(on_layout_changed), window, GConnectFlags{});
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), overlay);

  g_object_set_data(G_OBJECT(view), kSelfKey, self);
  g_object_set_data(G_OBJECT(content), "velmora-web-view", view);
  // The web view's handlers carry the window, not this object, and are disconnected when the
  // window goes: the view may outlive it for a moment.
  const auto on_view = [view, window](const char* signal, GCallback handler) {
    g_signal_connect_object(view, signal, handler, window, GConnectFlags{});
  };
  on_view("decide-policy", G_CALLBACK(on_decide_policy));
  on_view("create", G_CALLBACK(on_create));
  on_view("load-changed", G_CALLBACK(on_load_changed));
  on_view("button-press-event", G_CALLBACK(on_button_press));
  on_view("button-release-event", G_CALLBACK(on_button_release));
  on_view("script-dialog", G_CALLBACK(on_script_dialog));
  on_view("print", G_CALLBACK(on_print));
  on_view("focus", G_CALLBACK(on_view_focus));
  // The window's own handlers go with the window, before this object does.
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), nullptr);

  // Everything but the window itself, which waits for its geometry (show_first).
  gtk_widget_show_all(overlay);
  if (GtkWidget* title_bar = gtk_window_get_titlebar(self->window_)) gtk_widget_show(title_bar);
  gtk_widget_grab_focus(view);
  webkit_web_view_load_uri(self->web_view_, spec.address.c_str());
  return self;
}

WebWindow* WebWindow::of(gpointer window) {
  return static_cast<WebWindow*>(g_object_get_data(G_OBJECT(window), kSelfKey));
}

WebWindow* WebWindow::from_widget(GtkWidget* widget) {
  if (widget == nullptr) return nullptr;
  return static_cast<WebWindow*>(g_object_get_data(G_OBJECT(widget), kSelfKey));
}

std::string WebWindow::current_address() const {
  const char* uri = web_view_ != nullptr ? webkit_web_view_get_uri(web_view_) : nullptr;
  return uri != nullptr ? uri : "";
}

bool WebWindow::begin_move_with_held_press() {
  if (!held_press_) return false;
  gtk_window_begin_move_drag(window_, static_cast<gint>(held_press_->button), held_press_->root_x,
                             held_press_->root_y, held_press_->time);
  held_press_.reset();  // the window manager owns the pointer until the button is released
  return true;
}

void WebWindow::toggle_maximize() {
  if (!gtk_window_get_resizable(window_)) return;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
    return;
  }
  if (is_maximizable()) gtk_window_maximize(window_);
}

void WebWindow::show_first() {
  if (!gtk_widget_get_visible(GTK_WIDGET(window_))) gtk_window_present(window_);
}

void WebWindow::close() {
  // GTK drops the close of a window that is not realized: one built but not shown yet, while
  // its services set it up. Such a window is destroyed instead, later, as GTK's own close would
  // be, so that the caller never sees it go under it. Its close is not told: never shown, it
  // has no geometry of its own to keep.
  if (gtk_widget_get_realized(GTK_WIDGET(window_))) {
    gtk_window_close(window_);
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer window) -> gboolean {
        // Nothing when an earlier close or the shut-down has taken it meanwhile.
        const WebWindow* self = of(window);
        if (self != nullptr && !self->destroyed_) gtk_widget_destroy(GTK_WIDGET(window));
        return G_SOURCE_REMOVE;
      },
      g_object_ref(window_), g_object_unref);
}

void WebWindow::place_buttons() {
  side_ = buttons_side();
  gtk_widget_set_halign(button_bar_, side_ == ButtonSide::Left ? GTK_ALIGN_START : GTK_ALIGN_END);
  if (menu_button_ == nullptr) return;
  // The menu button goes beside the window buttons, on the page's side of them.
  g_object_ref(menu_button_);
  if (gtk_widget_get_parent(menu_button_) != nullptr) {
    gtk_container_remove(GTK_CONTAINER(button_bar_), menu_button_);
  }
  if (side_ == ButtonSide::Left) {
    gtk_header_bar_pack_start(GTK_HEADER_BAR(button_bar_), menu_button_);
  } else {
    gtk_header_bar_pack_end(GTK_HEADER_BAR(button_bar_), menu_button_);
  }
  g_object_unref(menu_button_);
  gtk_widget_show(menu_button_);
}

void WebWindow::set_button_room(ButtonSide side, int width) {
  if (content_ == nullptr || (room_ && room_->first == side && room_->second == width)) return;
  room_ = {side, width};
  const std::string script = room_script(side, width);
  if (room_script_) webkit_user_content_manager_remove_script(content_, room_script_.get());
  room_script_.reset(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                            nullptr));
  webkit_user_content_manager_add_script(content_, room_script_.get());
  // The page shown now learns it at once.
  if (web_view_ != nullptr) {
    webkit_web_view_evaluate_javascript(web_view_, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

bool WebWindow::menu_is_up() const { return menu_up_; }

void WebWindow::set_background(std::uint32_t rgba) {
  // Without a compositor the frame is drawn solid around the page: in the ground colour too.
  char css[256];
  std::snprintf(css, sizeof css,
                "window { background-color: #%06x; }"
                " window.solid-csd decoration { background-color: #%06x; border-color: #%06x;"
                " box-shadow: none; }",
                rgba >> 8, rgba >> 8, rgba >> 8);
  gtk_css_provider_load_from_data(ground_css_.get(), css, -1, nullptr);
}

bool WebWindow::is_maximizable() const {
  // GTK has no separate maximizable switch: a normal resizable window can be maximized.
  return gtk_window_get_resizable(window_) != FALSE &&
         gtk_window_get_type_hint(window_) == GDK_WINDOW_TYPE_HINT_NORMAL;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
  auto* self = of(data);
  if (self == nullptr || type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string address = request_address(action);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (address.empty()) address = "about:blank";
    if (self->hooks_.new_window) self->hooks_.new_window(address);
    return TRUE;
  }
  if (address.empty()) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  const bool allow =
      !self->hooks_.navigation ||
      self->hooks_.navigation(address, source_of(action, address, self->current_address()));
  if (allow) {
    webkit_policy_decision_use(decision);
  } else {
    webkit_policy_decision_ignore(decision);
  }
  return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  // window.open reaches here without a new-window policy decision; the page gets no window.
  auto* self = of(data);
  std::string address = request_address(action);
  if (address.empty()) address = "about:blank";
  if (self != nullptr && self->hooks_.new_window) self->hooks_.new_window(address);
  return nullptr;
}

void WebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = of(data);
  if (self == nullptr || !self->hooks_.page_load) return;
  const char* uri = webkit_web_view_get_uri(view);
  const std::string address = uri != nullptr ? uri : "";
  if (event == WEBKIT_LOAD_COMMITTED) self->hooks_.page_load(PageLoadStage::Started, address);
  if (event == WEBKIT_LOAD_FINISHED) self->hooks_.page_load(PageLoadStage::Finished, address);
}

gboolean WebWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = of(data);
  if (self != nullptr && event->type == GDK_BUTTON_PRESS) {
    self->held_press_ = ButtonPress{event->button, static_cast<gint>(event->x_root),
                                    static_cast<gint>(event->y_root), event->time};
  }
  return FALSE;  // the page gets every press
}

gboolean WebWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  if (auto* self = of(data)) self->held_press_.reset();
  return FALSE;
}

gboolean WebWindow::on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  auto* self = of(window);
  if (self != nullptr && self->hooks_.close_requested) self->hooks_.close_requested();
  return FALSE;  // never vetoed
}

gboolean WebWindow::on_configure(GtkWidget* window, GdkEvent*, gpointer) {
  auto* self = of(window);
  if (self != nullptr && self->hooks_.configured) self->hooks_.configured();
  return FALSE;
}

// Ctrl-key presses go to the page before the menu's shortcuts. The web view sends the press
// to the page and, when the page did not handle it (no preventDefault, no editing command),
// gives the same press back to the window; only then does the shortcut run, once.
gboolean WebWindow::on_key_press(GtkWidget* window, GdkEventKey* event, gpointer) {
  auto* self = of(window);
  if (self == nullptr) return FALSE;
  GtkWidget* view = GTK_WIDGET(self->web_view_);
  const KeyStamp stamp{event->time, event->keyval, event->hardware_keycode, event->state};
  GtkWidget* focus = gtk_window_get_focus(self->window_);
  const bool in_page = focus != nullptr && (focus == view || gtk_widget_is_ancestor(focus, view));
  if (event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab) {
    // A Tab that took the focus out of the page comes back from it as well: the focus has
    // moved on already (on_view_focus), so it moves nothing more.
    if (self->tab_with_page_ == stamp) {
      self->tab_with_page_.reset();
      if (!in_page) {
        gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
        return TRUE;
      }
      return FALSE;
    }
    if (in_page) self->tab_with_page_ = stamp;
  }
  if ((event->state & GDK_CONTROL_MASK) == 0) return FALSE;
  auto& pending = self->keys_with_page_;
  if (const auto back = std::ranges::find(pending, stamp); back != pending.end()) {
    pending.erase(back);
    // The web view lets the returned press pass this once, wherever the focus is now; then the
    // shortcut. The window's own handler would hand the press to the page again: it does not
    // run.
    gtk_widget_event(view, reinterpret_cast<GdkEvent*>(event));
    gtk_window_activate_key(self->window_, event);
    return TRUE;
  }
  if (!in_page) return FALSE;
  constexpr std::size_t kKept = 16;
  pending.push_back(stamp);
  if (pending.size() > kKept) pending.pop_front();
  if (gtk_window_propagate_key_event(self->window_, event)) return TRUE;
  pending.pop_back();
  return FALSE;
}

// No page dialog reaches the user: alert returns at once, confirm answers false, prompt its
// cancelled value (null), and a page that asks before it is left is left.
gboolean WebWindow::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  switch (webkit_script_dialog_get_dialog_type(dialog)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
      break;
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
      break;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
      break;
  }
  return TRUE;
}

// Every keyboard focus stop shows where it is. Left alone, the web view makes two stops of its
// own on the way around with Tab: it keeps the focus once the page has let it go past its last
// element, and it takes the focus back from the window's controls without giving it to any of
// the page's elements. Here the focus goes from the page straight to the window's controls (or
// round to the page's first element when there are none), and from them to the page's first
// (or last) element.
gboolean WebWindow::on_view_focus(GtkWidget* view, GtkDirectionType direction, gpointer data) {
  auto* self = of(data);
  if (self == nullptr || (direction != GTK_DIR_TAB_FORWARD && direction != GTK_DIR_TAB_BACKWARD))
    return FALSE;
  if (!gtk_widget_has_focus(view)) {
    gtk_widget_grab_focus(view);
    self->tab_in_page(direction);
    return TRUE;
  }
  // The page lets the focus go.
  if (self->button_bar_ != nullptr && gtk_widget_child_focus(self->button_bar_, direction))
    return TRUE;
  // Round to the page's first element; a page with none lets go again at once, and keeps the
  // focus then.
  const gint64 now = g_get_monotonic_time();
  if (now - self->last_wrap_us_ > 250'000) {
    self->last_wrap_us_ = now;
    self->tab_in_page(direction);
  }
  return TRUE;
}

void WebWindow::tab_in_page(GtkDirectionType direction) {
  GtkWidget* view = GTK_WIDGET(web_view_);
  GdkWindow* surface = gtk_widget_get_window(view);
  if (surface == nullptr) return;
  const bool back = direction == GTK_DIR_TAB_BACKWARD;
  GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
  press->key.window = GDK_WINDOW(g_object_ref(surface));
  press->key.send_event = TRUE;
  press->key.time = gtk_get_current_event_time();
  press->key.keyval = back ? GDK_KEY_ISO_Left_Tab : GDK_KEY_Tab;
  press->key.state = back ? GDK_SHIFT_MASK : 0;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(surface)),
                                        GDK_KEY_Tab, &keys, &count) &&
      count > 0) {
    press->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  }
  g_free(keys);
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(surface))) {
    gdk_event_set_device(press, gdk_seat_get_keyboard(seat));
  }
  gtk_widget_event(view, press);
  gdk_event_free(press);
}

// The room is as wide as the buttons reach, and a little more: not the bar's own width, which
// holds its empty title and padding too. A hidden bar draws nothing: its room stays 0.
void WebWindow::on_buttons_allocated(GtkWidget* bar, GdkRectangle* allocation, gpointer data) {
  auto* self = of(data);
  if (self == nullptr || !gtk_widget_get_visible(bar)) return;
  const int reach = buttons_reach(bar, *allocation, self->side_);
  self->measured_room_ = {self->side_, reach > 0 ? reach + kRoomBeyondButtons : 0};
  self->set_button_room(self->measured_room_.first, self->measured_room_.second);
}

void WebWindow::on_layout_changed(GObject*, GParamSpec*, gpointer data) {
  if (auto* self = of(data)) self->place_buttons();
}

// In full screen the buttons go, as a title bar does, and so does their room in the page; the
// drag strip and the keys stay. A hidden bar gets no allocation, so the room is told here: 0
// while hidden, the last measured one when shown again (until the bar's next allocation).
gboolean WebWindow::on_window_state(GtkWidget* window, GdkEventWindowState* event, gpointer) {
  auto* self = of(window);
  if (self == nullptr || self->button_bar_ == nullptr ||
      (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) == 0) {
    return FALSE;
  }
  const bool shown = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) == 0;
  gtk_widget_set_visible(self->button_bar_, shown);
  const auto [side, width] = self->measured_room_;
  self->set_button_room(side, shown ? width : 0);
  return FALSE;
}

// The menu's grab leaves no window with the toplevel focus; the window whose menu it is stays
// the one its items act on until they have run (they run as the menu goes, before an idle).
void WebWindow::on_menu_toggled(GtkToggleButton* button, gpointer data) {
  auto* self = of(data);
  if (self == nullptr) return;
  if (gtk_toggle_button_get_active(button)) {
    self->menu_up_ = true;
    return;
  }
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer window) -> gboolean {
        if (auto* gone_up = of(window)) gone_up->menu_up_ = false;
        return G_SOURCE_REMOVE;
      },
      g_object_ref(data), g_object_unref);
}

// A page's print request shows nothing and returns at once.
gboolean WebWindow::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

void WebWindow::on_destroy(GtkWidget* window, gpointer) {
  auto* self = of(window);
  if (self == nullptr) return;
  self->destroyed_ = true;
  if (self->hooks_.destroyed) self->hooks_.destroyed();
  // The web view may outlive the window for a moment: it no longer leads to this object.
  g_object_set_data(G_OBJECT(self->web_view_), kSelfKey, nullptr);
  g_object_set_data(G_OBJECT(webkit_web_view_get_user_content_manager(self->web_view_)),
                    "velmora-web-view", nullptr);
}

}  // namespace velmora::gtk
