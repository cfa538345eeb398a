/*
 * Checks the permission catalogue that build_permission_catalogue returns, keyed by group name and
 * iterated in key order. Each group holds entries by identifier and a default set. The tests fix
 * the fourteen group names, the per-group and total counts, the shape every group shares, how
 * command names become identifiers, and the exceptions where an identifier does not map one to one
 * to a command. Each test object builds a fresh catalogue, and two builds must compare equal.
 */
#include "context/permission_catalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmora {
namespace {

class PermissionCatalogueTest : public ::testing::Test {
 protected:
  // group() uses at, so a name that is missing throws and fails that test instead of reading
  // nothing.
  const PermissionCatalogue catalogue = build_permission_catalogue();

  const PermissionGroup& group(const std::string& name) const { return catalogue.at(name); }
};

// "core" sorts before "core:app" because a prefix comes first. Every "core:" name sorts before
// "dialog", and "window-state" sorts last.
TEST_F(PermissionCatalogueTest, HoldsTheFourteenGroupsInByteOrder) {
  std::vector<std::string> names;
  for (const auto& [name, _] : catalogue) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"core", "core:app", "core:event", "core:image",
                                             "core:menu", "core:path", "core:resources",
                                             "core:tray", "core:webview", "core:window", "dialog",
                                             "opener", "updater", "window-state"}));
}

// Entry and default-list counts per group, and the totals 361 and 114.
TEST_F(PermissionCatalogueTest, CountsPerGroup) {
  struct Row {
    const char* group;
    std::size_t entries;
    std::size_t defaults;
  };
  const Row rows[] = {
      {"core", 0, 9},           {"core:app", 32, 8},    {"core:event", 8, 4},
      {"core:image", 10, 5},    {"core:menu", 44, 22},  {"core:path", 16, 8},
      {"core:resources", 2, 1}, {"core:tray", 24, 12},  {"core:webview", 36, 4},
      {"core:window", 158, 28}, {"dialog", 10, 3},      {"opener", 7, 3},
      {"updater", 8, 4},        {"window-state", 6, 3},
  };
  // The totals are summed from the catalogue itself, so they also check the rows:
  // 32+8+10+44+16+2+24+36+158+10+7+8+6 = 361 entries, and 9+8+4+5+22+8+1+12+4+28+3+3+4+3 = 114
  // defaults.
  std::size_t entries = 0;
  std::size_t defaults = 0;
  for (const auto& row : rows) {
    const auto& g = group(row.group);
    EXPECT_EQ(g.permissions.size(), row.entries) << row.group;
    // ASSERT rather than EXPECT, because the next line dereferences default_set.
    ASSERT_TRUE(g.default_set.has_value()) << row.group;
    EXPECT_EQ(g.default_set->permissions.size(), row.defaults) << row.group;
    entries += g.permissions.size();
    defaults += g.default_set->permissions.size();
  }
  EXPECT_EQ(entries, 361u);
  EXPECT_EQ(defaults, 114u);
}

// Every group: default set named "default" with an empty (present) description, default items
// naming existing "allow-" entries, keys equal to identifiers, nothing else set.
TEST_F(PermissionCatalogueTest, GroupShapeHoldsEverywhere) {
  for (const auto& [name, g] : catalogue) {
    SCOPED_TRACE(name);
    EXPECT_EQ(g.default_set->identifier, "default");
    EXPECT_EQ(g.default_set->description, "");
    EXPECT_FALSE(g.global_scope_schema.has_value());
    EXPECT_TRUE(g.permission_sets.empty());
    for (const auto& item : g.default_set->permissions) {
      // The core group's default list names other groups' default sets, not entries of its own.
      if (name == "core") {
        EXPECT_TRUE(
            catalogue.contains(item.substr(0, item.size() - std::string(":default").size())))
            << item;
        EXPECT_TRUE(item.ends_with(":default")) << item;
      } else {
        EXPECT_TRUE(item.starts_with("allow-")) << item;
        EXPECT_TRUE(g.permissions.contains(item)) << item;
      }
    }
    for (const auto& [id, entry] : g.permissions) {
      EXPECT_EQ(id, entry.identifier);
      EXPECT_FALSE(entry.version || entry.description || entry.platforms) << id;
      EXPECT_FALSE(entry.scope.deny.has_value()) << id;
      // Only allow-default-urls has an allow scope; every other entry works through its command
      // lists alone.
      EXPECT_EQ(entry.scope.allow.has_value(), id == "allow-default-urls") << id;
    }
  }
}

// The expected order is the stored order, not a sorted one.
TEST_F(PermissionCatalogueTest, CoreListsTheNineCoreDefaultSetsInStoredOrder) {
  EXPECT_EQ(group("core").default_set->permissions,
            (std::vector<std::string>{
                "core:path:default", "core:event:default", "core:window:default",
                "core:webview:default", "core:app:default", "core:image:default",
                "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST_F(PermissionCatalogueTest, WindowGroupGrantsAndDefaults) {
  const auto& window = group("core:window");
  const auto& defaults = window.default_set->permissions;
  EXPECT_EQ(defaults.front(), "allow-get-all-windows");
  EXPECT_EQ(defaults.back(), "allow-internal-toggle-maximize");
  ASSERT_TRUE(window.permissions.contains("allow-start-dragging"));
  // allow-start-dragging exists but is not among the window defaults, so it is only granted when
  // named explicitly.
  EXPECT_EQ(std::ranges::count(defaults, "allow-start-dragging"), 0);
  const auto& drag = window.permissions.at("allow-start-dragging");
  EXPECT_EQ(drag.commands.allow, std::vector<std::string>{"start_dragging"});
  EXPECT_TRUE(drag.commands.deny.empty());
  // A deny entry puts its command in the deny list and leaves the allow list empty.
  const auto& deny = window.permissions.at("deny-internal-toggle-maximize");
  EXPECT_TRUE(deny.commands.allow.empty());
  EXPECT_EQ(deny.commands.deny, std::vector<std::string>{"internal_toggle_maximize"});
}

TEST_F(PermissionCatalogueTest, SameIdentifierInTwoGroupsIsTwoEntries) {
  const auto& image_new = group("core:image").permissions.at("allow-new");
  const auto& menu_new = group("core:menu").permissions.at("allow-new");
  // Two different addresses prove there is a separate entry per group, even though both have the
  // same identifier and command.
  EXPECT_NE(&image_new, &menu_new);
  EXPECT_EQ(image_new.commands.allow, std::vector<std::string>{"new"});
  EXPECT_EQ(menu_new.commands.allow, std::vector<std::string>{"new"});
}

// The exceptions to the building rule.
TEST_F(PermissionCatalogueTest, DialogAskAndConfirmStandForMessage) {
  const auto& dialog = group("dialog").permissions;
  for (const char* id : {"allow-ask", "allow-confirm", "allow-message"}) {
    // ask, confirm and message all stand for the single message command, in both the allow and the
    // deny forms.
    EXPECT_EQ(dialog.at(id).commands.allow, std::vector<std::string>{"message"}) << id;
  }
  for (const char* id : {"deny-ask", "deny-confirm", "deny-message"}) {
    EXPECT_EQ(dialog.at(id).commands.deny, std::vector<std::string>{"message"}) << id;
  }
}

TEST_F(PermissionCatalogueTest, OpenerDefaultUrlsIsScopeOnly) {
  const auto& entry = group("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(entry.commands.allow.empty());
  EXPECT_TRUE(entry.commands.deny.empty());
  ASSERT_TRUE(entry.scope.allow.has_value());
  std::vector<nlohmann::json> scopes;
  // Each scope is stored as JSON text. Parsing it makes the comparison depend on content, not on
  // spacing or key order.
  for (const auto& text : *entry.scope.allow) scopes.push_back(nlohmann::json::parse(text));
  EXPECT_EQ(scopes, (std::vector<nlohmann::json>{{{"url", "mailto:*"}},
                                                 {{"url", "tel:*"}},
                                                 {{"url", "http://*"}},
                                                 {{"url", "https://*"}}}));
  // The scope-only entry is the last item of the opener defaults.
  EXPECT_EQ(group("opener").default_set->permissions.back(), "allow-default-urls");
}

// An identifier is allow- or deny- plus the command with underscores turned into hyphens, so
// platform_version becomes allow-platform-version.
TEST_F(PermissionCatalogueTest, CommandNamesBecomeKebabCaseIdentifiers) {
  const auto& app = group("core:app").permissions;
  EXPECT_EQ(app.at("allow-platform-version").commands.allow,
            std::vector<std::string>{"platform_version"});
  EXPECT_EQ(app.at("deny-platform-version").commands.deny,
            std::vector<std::string>{"platform_version"});
  EXPECT_EQ(group("core:menu").permissions.at("allow-set-as-windows-menu-for-nsapp").commands.allow,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
}

// Building is deterministic: a second build compares equal to the first.
TEST_F(PermissionCatalogueTest, TwoBuildsAreEqual) {
  EXPECT_EQ(catalogue, build_permission_catalogue());
}

}  // namespace
}  // namespace velmora
