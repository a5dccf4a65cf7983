// The resolved access table and the check every page command passes through.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "shell/acl.hpp"
#include "shell/acl_table.hpp"

namespace {

using tv::acl::Caller;
using tv::acl::check;

// Pins down which page commands may run, in three layers. The list below is a hand-kept copy of
// the grant that the built table must match name for name. The check function is then called with
// window labels and local or remote pages, where nullopt means allowed and a text is the refusal
// shown to the caller. Last, the permission files are read from the source tree and their counts
// compared. A change to the grant therefore has to be repeated here, in the list and in the
// totals.
const std::vector<std::string> granted_commands = {
    // app (8)
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|shell_version",
    "plugin:app|supports_multiple_windows",
    "plugin:app|version",
    // event (4)
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    // image (5)
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    // menu (22)
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    // path (8)
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    // resources (1)
    "plugin:resources|close",
    // tray (12)
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    // webview (4)
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    // window: the default set (28)
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
    // window: added by the explicit grant (14 more)
    "plugin:window|hide",
    "plugin:window|minimize",
    "plugin:window|set_always_on_top",
    "plugin:window|set_focus",
    "plugin:window|set_ignore_cursor_events",
    "plugin:window|set_min_size",
    "plugin:window|set_position",
    "plugin:window|set_size",
    "plugin:window|set_skip_taskbar",
    "plugin:window|set_visible_on_all_workspaces",
    "plugin:window|show",
    "plugin:window|start_dragging",
    "plugin:window|start_resize_dragging",
    "plugin:window|unminimize",
};

// The flag says whether the page is the program's own; the tests below build callers with false to
// stand for a foreign page.
const Caller control{"control", true};
const Caller overlay{"overlay", true};

TEST(OpsAclTable, HoldsExactlyTheGrantedCommandsSortedWithOneDoubleEntry) {
  const auto table = tv::acl::allowed_commands();
  std::vector<std::string> names;
  std::size_t entries = 0;
  for (const auto& command : table) {
    names.emplace_back(command.command);
    entries += command.entries.size();
    for (const auto& entry : command.entries) {
      EXPECT_EQ(entry.context, tv::acl::ExecutionContext::local) << command.command;
      EXPECT_EQ(std::vector<std::string_view>(entry.windows.begin(), entry.windows.end()),
                (std::vector<std::string_view>{"control", "overlay"}))
          << command.command;
    }
    // One command is listed with two entries and the others with one, so the totals below are 106
    // names and 106 + 1 = 107 entries.
    EXPECT_EQ(command.entries.size(), command.command == "plugin:window|cursor_position" ? 2u : 1u)
        << command.command;
  }
  EXPECT_EQ(names.size(), 106u);
  EXPECT_EQ(entries, 107u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // The list above is grouped for reading, with "hide" after "title" in the window part, so a copy
  // is sorted before the comparison. Comparing whole vectors also catches a duplicate, which
  // is_sorted would let through.
  auto expected = granted_commands;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  // With no deny rules in the table, the refusals tested below come from a command, window or page
  // that no grant covers.
  EXPECT_TRUE(tv::acl::denied_commands().empty());
}

TEST(OpsAclCheck, BothWindowsMayRunEveryGrantedCommand) {
  for (const auto& command : granted_commands) {
    EXPECT_EQ(check(command, control), std::nullopt) << command;
    EXPECT_EQ(check(command, overlay), std::nullopt) << command;
  }
}

// Some names are real operations left out of the grant, others are near misses: a trailing blank
// or a capital W must not match "plugin:window|show". The whole message is compared, so a change
// of its wording breaks these tests too.
TEST(OpsAclCheck, RefusesWhatTheGrantLeavesOut) {
  const std::vector<std::string> refused = {
      "plugin:window|close",
      "plugin:window|set_title",
      "plugin:window|maximize",
      "plugin:window|set_content_protected",
      "plugin:window|create",
      "plugin:webview|create_webview_window",
      "plugin:app|exit",
      "plugin:app|app_hide",
      "plugin:global-shortcut|is_registered",
      "plugin:global-shortcut|register",
      "plugin:global-shortcut|register_all",
      "plugin:global-shortcut|unregister",
      "plugin:global-shortcut|unregister_all",
      // names that are not in the catalogue at all, or only look like granted ones
      "plugin:window|",
      "plugin:shell|open",
      "plugin:window|show ",
      "plugin:Window|show",
      "plugin:",
  };
  for (const auto& command : refused) {
    EXPECT_EQ(check(command, control), "Command " + command + " not allowed by ACL");
    EXPECT_EQ(check(command, overlay), "Command " + command + " not allowed by ACL");
  }
}

TEST(OpsAclCheck, OnlyTheTwoWindowsAndOnlyLocalPagesGetShellOperations) {
  // Labels must match exactly: an empty one, a different case, an added letter or digit and a
  // literal "*" are refused, so the caller's label is never taken as a pattern or a prefix.
  for (const std::string label : {"", "other", "controls", "Control", "overlay2", "*"})
    EXPECT_EQ(check("plugin:window|show", Caller{label, true}),
              "Command plugin:window|show not allowed by ACL")
        << label;
  EXPECT_EQ(check("plugin:event|listen", Caller{"control", false}),
            "Command plugin:event|listen not allowed by ACL");
}

TEST(OpsAclCheck, OwnCommandsPassFromOwnPagesOnly) {
  // Names without the "plugin:" prefix are not looked up in the table: even "no_such_command"
  // passes for a local page. A nullopt from the check therefore does not show that the command
  // exists.
  for (const std::string command :
       {"quit_app", "save_report", "capture_backdrop", "set_capture_excluded", "no_such_command"}) {
    EXPECT_EQ(check(command, control), std::nullopt) << command;
    EXPECT_EQ(check(command, overlay), std::nullopt) << command;
    EXPECT_EQ(check(command, Caller{"control", false}),
              "Command " + command + " not allowed by ACL");
  }
}

// The catalogue is data the build resolves; a slip there (a missing deny twin, a wrong default
// set) would not show in the table, so its shape is checked from the files themselves.
TEST(OpsAclCatalogue, ManifestsHaveTheirPermissionsAndDefaultSets) {
  // The path is built from __FILE__, so the source tree must still be reachable at the path used
  // for compiling when the test runs.
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "../../config/permissions";
  struct Shape {
    std::size_t permissions, defaults;
  };
  // Each pair is the number of permissions and the length of the default set. Commands come with
  // an allowing and a denying permission, so 44 menu permissions stand for 22 commands. "core" has
  // no permissions of its own, and its 9 defaults equal the number of "core:" manifests here. The
  // default sets of those nine add up to 92, and the 14 explicitly granted window commands bring
  // that to the 106 in the table.
  const std::map<std::string, Shape> expected = {
      {"core", {0, 9}},           {"core:app", {32, 8}},        {"core:event", {8, 4}},
      {"core:image", {10, 5}},    {"core:menu", {44, 22}},      {"core:path", {16, 8}},
      {"core:resources", {2, 1}}, {"core:tray", {24, 12}},      {"core:webview", {36, 4}},
      {"core:window", {158, 28}}, {"global-shortcut", {10, 0}},
  };
  std::map<std::string, Shape> found;
  std::size_t total = 0;
  for (const auto& file : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(file.path());
    const auto doc = nlohmann::json::parse(in);
    const auto name = doc.at("manifest").get<std::string>();
    const auto& permissions = doc.at("permissions");
    // Two files with the same manifest name would overwrite each other here, but both still count
    // towards the total, so the sum of 340 exposes them.
    found[name] = {permissions.size(), doc.at("default").at("permissions").size()};
    total += permissions.size();
    std::set<std::string> allowed, denied;
    for (const auto& [id, body] : permissions.items()) {
      for (const auto& c : body.at("commands").at("allow")) allowed.insert(c.get<std::string>());
      for (const auto& c : body.at("commands").at("deny")) denied.insert(c.get<std::string>());
    }
    // The sets are compared per manifest, not per permission: a command allowed by one permission
    // may be denied by another, but one that appears on a single side makes the sets differ.
    EXPECT_EQ(allowed, denied) << name
                               << ": every command has an allowing and a denying permission";
  }
  EXPECT_EQ(total, 340u);
  ASSERT_EQ(found.size(), expected.size());
  for (const auto& [name, shape] : expected) {
    // operator[] adds a zeroed shape for a name that was not found. Every expected shape has at
    // least one nonzero count, so a missing or renamed manifest fails instead of passing
    // unnoticed.
    EXPECT_EQ(found[name].permissions, shape.permissions) << name;
    EXPECT_EQ(found[name].defaults, shape.defaults) << name;
  }
}

}  // namespace
