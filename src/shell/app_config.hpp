#pragma once
// The compiled application configuration as the shell consumes it. The values
// are generated at build time from config/app.json and the build settings;
// nothing here is read from disk at run time.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace tv::shell {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string to_string() const;
  // Accepts exactly "MAJOR.MINOR.PATCH" with decimal numbers; nullopt otherwise.
  static std::optional<SemVer> parse(std::string_view text);
};

// A window declaration. Sizes are logical pixels. Optional members mirror
// settings that the configuration leaves unset.
struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<double> x, y;
  bool create = true;
  bool center = false;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool focus = true;
  bool focusable = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool maximized = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool incognito = false;
  bool drag_drop_enabled = true;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool general_autofill_enabled = true;
  std::string additional_browser_args;
  // Settings other systems' shells take; kept so the declaration is complete.
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  bool no_redirection_bitmap = false;
  bool disable_input_accessory_view = false;
  bool limit_navigations_to_app_bound_domains = false;
  std::string title_bar_style = "visible";
  std::string scroll_bar_style = "default";
  std::optional<bool> devtools;  // unset: the shell's default
  std::optional<std::string> user_agent, theme, background_color, background_throttling, parent, proxy_url,
      data_directory, data_store_identifier, window_classname;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;  // the packaging name
};

struct BuildConfig {
  std::string frontend_dist;   // informational: pages come from the embedded table
  std::string dev_url;         // parsed at context build; never loaded by a built app
  std::optional<std::string> runner, before_dev_command, before_build_command, before_bundle_command;
  std::vector<std::string> features, additional_watch_folders;
};

// Directive name -> sources separated by single blanks.
using CspPolicy = std::map<std::string, std::string>;

struct SecurityConfig {
  CspPolicy csp;
  std::optional<CspPolicy> dev_csp;  // unset: development builds use the same policy
  bool dangerous_disable_asset_csp_modification = false;
  bool freeze_prototype = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  bool isolation_page = false;               // pages talk to the shell directly
  std::vector<std::string> capabilities;     // grants live in the compiled access table
  std::map<std::string, std::string> headers;  // extra response headers
};

struct Icon {
  unsigned width = 0, height = 0;
  std::span<const std::uint8_t> rgba;  // straight (not premultiplied) RGBA rows, top first
};

// The application context: built once on the start-up thread, read-only after.
struct AppContext {
  std::string product_name;
  std::string version;        // as written in the configuration
  std::string identifier;     // also names the user data folder
  PackageInfo package;
  BuildConfig build;
  std::vector<WindowConfig> windows;  // in creation order
  SecurityConfig security;
  std::optional<std::string> schema, main_binary_name;
  bool macos_private_api = false;
  bool inject_global_object = false;  // pages reach the shell only through their own copy of its page interface
  bool linux_app_identity = false;
  bool tray_configured = false;       // the tray icon is built in code
  std::map<std::string, std::string> plugin_config;  // facilities take no configuration
  std::vector<std::string> bundle_icons;
  Icon default_window_icon;
  std::vector<std::uint8_t> app_icon_file;  // none
  bool tray_image = false;                  // none from the configuration
  std::vector<std::string> global_page_scripts;  // none
  AssetTable assets;
};

}  // namespace tv::shell
