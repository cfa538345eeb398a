/*
 * Builds the permission catalogue from a compact table. Each row names a group, its default
 * allowances and its commands, and build_group expands a row into an allow and a deny entry per
 * command plus a default permission set. Command names are snake case and become kebab-case
 * identifiers, so "is_absolute" yields "allow-is-absolute" and "deny-is-absolute", both naming
 * "is_absolute". The dialog and opener groups get extra entries beyond their command lists.
 * build_permission_catalogue runs this once per row and keys each group by the row's name.
 */
#include "context/permission_catalogue.h"

#include <algorithm>
#include <array>
#include <ranges>
#include <string_view>

namespace velmora {
namespace {

// One row per group. Commands are snake-case names; each yields an "allow-" and a "deny-"
// entry. The default list names "allow-" entries of the same group by their suffix, except
// for "core", whose list names the default sets of the nine core groups.
struct GroupRow {
  // Group name, also the catalogue key; build_group tests for "core", "dialog" and "opener" by
  // exact match.
  std::string_view name;
  // Kebab-case suffixes, each prefixed with "allow-" in the default set; for "core" each word w
  // becomes "core:w:default", e.g. "path" gives "core:path:default".
  std::string_view defaults;  // space-separated, stored order
  // Each word gives one allow and deny pair; an empty string, as for "core", gives no entries.
  std::string_view commands;  // space-separated
};

// Fourteen rows; the "core" row's defaults name the other nine core groups, each of which has a
// row here. The opener's "default-urls" default names an entry that comes from no command;
// build_group adds it separately.
constexpr std::array kGroups{
    GroupRow{"core", "path event window webview app image resources menu tray", ""},
    GroupRow{"core:app",
             "version name platform-version identifier bundle-type register-listener "
             "remove-listener supports-multiple-windows",
             "app_hide app_show bundle_type default_window_icon exit "
             "fetch_data_store_identifiers identifier name platform_version register_listener "
             "remove_data_store remove_listener set_app_theme set_dock_visibility "
             "supports_multiple_windows version"},
    GroupRow{"core:event", "listen unlisten emit emit-to", "emit emit_to listen unlisten"},
    GroupRow{"core:image", "new from-bytes from-path rgba size",
             "from_bytes from_path new rgba size"},
    GroupRow{"core:menu",
             "new append prepend insert remove remove-at items get popup create-default "
             "set-as-app-menu set-as-window-menu text set-text is-enabled set-enabled "
             "set-accelerator set-as-windows-menu-for-nsapp set-as-help-menu-for-nsapp is-checked "
             "set-checked set-icon",
             "append create_default get insert is_checked is_enabled items new popup prepend "
             "remove remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp "
             "set_as_window_menu set_as_windows_menu_for_nsapp set_checked set_enabled set_icon "
             "set_text text"},
    GroupRow{"core:path",
             "resolve-directory resolve normalize join dirname extname basename is-absolute",
             "basename dirname extname is_absolute join normalize resolve resolve_directory"},
    GroupRow{"core:resources", "close", "close"},
    GroupRow{"core:tray",
             "new get-by-id remove-by-id set-icon set-menu set-tooltip set-title set-visible "
             "set-temp-dir-path set-icon-as-template set-icon-with-as-template "
             "set-show-menu-on-left-click",
             "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template "
             "set_menu set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip "
             "set_visible"},
    GroupRow{"core:webview",
             "get-all-webviews webview-position webview-size internal-toggle-devtools",
             "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
             "internal_toggle_devtools print reparent set_webview_auto_resize "
             "set_webview_background_color set_webview_focus set_webview_position "
             "set_webview_size set_webview_zoom webview_close webview_hide webview_position "
             "webview_show webview_size"},
    GroupRow{"core:window",
             "get-all-windows scale-factor inner-position outer-position inner-size outer-size "
             "is-fullscreen is-minimized is-maximized is-focused is-decorated is-resizable "
             "is-maximizable is-minimizable is-closable is-visible is-enabled title "
             "current-monitor primary-monitor monitor-from-point available-monitors "
             "cursor-position theme is-always-on-top activity-name scene-identifier "
             "internal-toggle-maximize",
             "activity_name available_monitors center close create current_monitor "
             "cursor_position destroy get_all_windows hide inner_position inner_size "
             "internal_toggle_maximize is_always_on_top is_closable is_decorated is_enabled "
             "is_focused is_fullscreen is_maximizable is_maximized is_minimizable is_minimized "
             "is_resizable is_visible maximize minimize monitor_from_point outer_position "
             "outer_size primary_monitor request_user_attention scale_factor scene_identifier "
             "set_always_on_bottom set_always_on_top set_background_color set_badge_count "
             "set_badge_label set_closable set_content_protected set_cursor_grab set_cursor_icon "
             "set_cursor_position set_cursor_visible set_decorations set_effects set_enabled "
             "set_focus set_focusable set_fullscreen set_fullscreen_on_monitor set_icon "
             "set_ignore_cursor_events set_max_size set_maximizable set_min_size set_minimizable "
             "set_overlay_icon set_position set_progress_bar set_resizable set_shadow "
             "set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme "
             "set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging "
             "start_resize_dragging theme title toggle_maximize unmaximize unminimize"},
    GroupRow{"dialog", "message save open", "message open save"},
    GroupRow{"opener", "open-url reveal-item-in-dir default-urls",
             "open_path open_url reveal_item_in_dir"},
    GroupRow{"updater", "check download install download-and-install",
             "check download download_and_install install"},
    GroupRow{"window-state", "filename restore-state save-window-state",
             "filename restore_state save_window_state"},
};

// The scope values for allow-default-urls, kept as raw JSON text, one object per allowed address
// pattern.
constexpr std::array<std::string_view, 4> kDefaultUrlScopes{
    R"({"url":"mailto:*"})", R"({"url":"tel:*"})", R"({"url":"http://*"})",
    R"({"url":"https://*"})"};

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  // Splitting on single spaces yields empty pieces for doubled, leading or trailing spaces; these
  // are skipped.
  for (auto word : text | std::views::split(' ')) {
    if (!std::ranges::empty(word))
      out.emplace_back(std::ranges::begin(word), std::ranges::end(word));
  }
  return out;
}

std::string kebab(std::string text) {
  // E.g. "set_icon_as_template" becomes "set-icon-as-template".
  std::ranges::replace(text, '_', '-');
  return text;
}

void add_entry(PermissionGroup& group, std::string identifier, PermissionCommands commands,
               PermissionScope scope = {}) {
  PermissionEntry entry;
  // The identifier is copied into the entry before it is moved into the map key; swapping these
  // steps would leave the entry holding a moved-from string.
  entry.identifier = identifier;
  entry.commands = std::move(commands);
  entry.scope = std::move(scope);
  group.permissions.emplace(std::move(identifier), std::move(entry));
}

// The pair of entries that allows and denies one command.
void add_command(PermissionGroup& group, std::string_view name, const std::string& command) {
  // The allow entry lists the command in its first list and the deny entry in its second, both
  // under the same kebab-case name.
  add_entry(group, "allow-" + std::string(name), {{command}, {}});
  add_entry(group, "deny-" + std::string(name), {{}, {command}});
}

PermissionGroup build_group(const GroupRow& row) {
  PermissionGroup group;
  // Every group, "core" included, gets a set called "default" whose items keep the row's stored
  // order.
  PermissionSet defaults{"default", "", {}};
  for (const auto& item : words(row.defaults)) {
    defaults.permissions.push_back(row.name == "core" ? "core:" + item + ":default"
                                                      : "allow-" + item);
  }
  group.default_set = std::move(defaults);
  // The identifier takes the kebab form and the entry's command the original snake form.
  for (const auto& command : words(row.commands)) add_command(group, kebab(command), command);

  // The three exceptions to the rule: two extra names for "message" in the dialog group, and
  // the opener's scope-only entry for the default address schemes. ("core" has no commands.)
  if (row.name == "dialog") {
    // Adds allow-ask, deny-ask, allow-confirm and deny-confirm, all four naming the "message"
    // command, beside the allow-message and deny-message pair.
    add_command(group, "ask", "message");
    add_command(group, "confirm", "message");
  } else if (row.name == "opener") {
    // An entry with no commands, only the four URL scopes and an empty second scope part; it is
    // what the opener default "default-urls" resolves to.
    add_entry(
        group, "allow-default-urls", {},
        {std::vector<JsonText>(kDefaultUrlScopes.begin(), kDefaultUrlScopes.end()), std::nullopt});
  }
  return group;
}

}  // namespace

PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  // Rows are visited in table order, one group per row keyed by its name, e.g. "core:window".
  for (const auto& row : kGroups) catalogue.emplace(std::string(row.name), build_group(row));
  return catalogue;
}

}  // namespace velmora
