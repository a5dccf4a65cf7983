// The served content security policy and the compiled configuration.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lib/run.hpp"
#include "shell/csp.hpp"

using namespace tv::shell;

namespace {

// Splits the header at semicolons, then each part at its first space: "img-src 'self' data:"
// becomes the key img-src with the value "'self' data:". A part that is empty or all spaces makes
// substr throw, so the header must not end in a separator. A repeated name keeps its last value.
std::map<std::string, std::string> parse_header(const std::string& header) {
  std::map<std::string, std::string> out;
  std::stringstream in(header);
  for (std::string part; std::getline(in, part, ';');) {
    size_t start = part.find_first_not_of(' ');
    part = part.substr(start);
    size_t space = part.find(' ');
    // With no space, substr(0, npos) takes the whole part as the name and the sources stay empty.
    out[part.substr(0, space)] = space == std::string::npos ? "" : part.substr(space + 1);
  }
  return out;
}

// The origins the build was configured with (the same fallback as the generator).
std::pair<std::string, std::string> configured_origins() {
  std::ifstream in(TV_SOURCE_DIR "/config/build-settings.json");
  // Only a file that cannot be opened leads to the fallback. Malformed JSON or a missing key
  // throws and fails the calling test.
  if (!in) return {"http://127.0.0.1:54321", "http://127.0.0.1:54323"};
  nlohmann::json settings = nlohmann::json::parse(in);
  return {settings.at("backendOrigin"), settings.at("studentOrigin")};
}

TEST(CspHeader, AddsSelfAndHashesToScriptSources) {
  CspPolicy policy = {{"default-src", "'self'"}, {"img-src", "'self' data:"}};
  // The policy has no script-src, so the builder adds one from 'self' and the hashes in the order
  // given. Without hashes it still adds 'self'.
  EXPECT_EQ(build_csp_header(policy, {"'sha256-a'", "'sha256-b'"}),
            "default-src 'self'; img-src 'self' data:; script-src 'self' 'sha256-a' 'sha256-b'");
  EXPECT_EQ(build_csp_header(policy, {}), "default-src 'self'; img-src 'self' data:; script-src 'self'");
}

TEST(CspHeader, ExtendsAnExistingScriptDirectiveWithoutDuplicates) {
  CspPolicy policy = {{"script-src", "'self' https://cdn.example"}};
  // Neither the 'self' already in the directive nor the hash passed twice is repeated.
  EXPECT_EQ(build_csp_header(policy, {"'sha256-a'", "'sha256-a'"}),
            "script-src 'self' https://cdn.example 'sha256-a'");
}

TEST(CompiledConfiguration, PolicyHasFourDirectivesNamingTheBuildOrigins) {
  AppContext context = tv::run::inner(embedded_assets());
  const CspPolicy& csp = context.security.csp;
  // Compared as a set so that a missing and an extra directive both show. script-src is absent
  // because it joins only when the header is built.
  std::set<std::string> names;
  for (const auto& [name, sources] : csp) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"connect-src", "default-src", "img-src", "style-src"}));
  auto [backend, student] = configured_origins();
  std::string socket = backend.rfind("https://", 0) == 0 ? "wss://" + backend.substr(8) : "ws://" + backend.substr(7);
  EXPECT_EQ(csp.at("connect-src"), "'self' ipc: http://ipc.localhost " + student + " " + backend + " " + socket);
  EXPECT_EQ(csp.at("default-src"), "'self'");
  EXPECT_EQ(csp.at("img-src"), "'self' data:");
  EXPECT_EQ(csp.at("style-src"), "'self' 'unsafe-inline'");

  // Builds the header with the hashes of the real index page and reads it back, which checks the
  // compiled policy and the builder together.
  auto served = parse_header(build_csp_header(csp, context.assets.csp_hashes("/index.html")));
  // The four compiled directives plus the added script-src.
  EXPECT_EQ(served.size(), 5u);
  // rfind with position 0 matches only at the start. The hashes that follow depend on the embedded
  // page, so they are not compared.
  EXPECT_EQ(served.at("script-src").rfind("'self'", 0), 0u);
  EXPECT_EQ(served.at("connect-src"), csp.at("connect-src"));
}

TEST(CompiledConfiguration, IdentityWindowsAndIcon) {
  AppContext c = tv::run::inner(embedded_assets());
  EXPECT_EQ(c.product_name, "Tavrolin Rozirozora");
  EXPECT_EQ(c.identifier, "app.tavrolin.varozezeda14");
  EXPECT_EQ(c.package.version.to_string(), "1.6.4");
  EXPECT_EQ(c.package.name, "Tavrolin Rozirozora");
  EXPECT_EQ(c.package.description, "Tavrolin Zuduvuv Design Lab - solo laboratorio");
  EXPECT_EQ(c.package.package_name, "tavrolin-sidebar-lab");
  EXPECT_EQ(c.build.dev_url, "http://localhost:1520/");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
  EXPECT_TRUE(c.macos_private_api);
  EXPECT_FALSE(c.inject_global_object);

  // Must be an assertion that stops the test, since the references below index both windows.
  ASSERT_EQ(c.windows.size(), 2u);
  const WindowConfig& control = c.windows[0];
  const WindowConfig& overlay = c.windows[1];
  EXPECT_EQ(control.label, "control");
  EXPECT_EQ(control.title, "Tavrolin 1.6.4");
  EXPECT_EQ(control.url, "index.html");
  EXPECT_EQ(std::make_pair(control.width, control.height), std::make_pair(1180.0, 760.0));
  EXPECT_EQ(control.min_width, 420.0);
  EXPECT_EQ(control.min_height, 520.0);
  EXPECT_TRUE(control.center && control.visible && control.decorations && control.shadow);
  EXPECT_FALSE(control.transparent || control.always_on_top || control.skip_taskbar);
  // Only the length is checked, so an edit that keeps 217 characters goes unnoticed here.
  EXPECT_EQ(control.additional_browser_args.size(), 217u);

  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.title, "Tavrolin 1.6.4 Zuduvuv");
  EXPECT_EQ(std::make_pair(overlay.width, overlay.height), std::make_pair(420.0, 640.0));
  EXPECT_FALSE(overlay.min_width.has_value());
  // The overlay is created hidden and without a frame, the reverse of the control window.
  EXPECT_FALSE(overlay.center || overlay.visible || overlay.decorations || overlay.shadow);
  EXPECT_TRUE(overlay.transparent && overlay.always_on_top && overlay.skip_taskbar && overlay.focus);

  // Settings that both windows share; the label in the message tells which one differs.
  for (const WindowConfig& w : c.windows) {
    EXPECT_FALSE(w.fullscreen || w.maximized || w.always_on_bottom || w.visible_on_all_workspaces ||
                 w.content_protected || w.hidden_title || w.accept_first_mouse || w.incognito ||
                 w.zoom_hotkeys_enabled || w.browser_extensions_enabled || w.use_https_scheme ||
                 w.javascript_disabled || w.no_redirection_bitmap || w.disable_input_accessory_view ||
                 w.limit_navigations_to_app_bound_domains)
        << w.label;
    EXPECT_TRUE(w.create && w.focusable && w.resizable && w.maximizable && w.minimizable && w.closable &&
                w.drag_drop_enabled && w.allow_link_preview && w.general_autofill_enabled)
        << w.label;
    EXPECT_FALSE(w.x || w.y || w.max_width || w.max_height || w.user_agent || w.theme || w.devtools ||
                 w.background_color || w.data_directory || w.data_store_identifier)
        << w.label;
    EXPECT_EQ(w.title_bar_style, "visible");
  }
  EXPECT_FALSE(c.security.freeze_prototype || c.security.dangerous_disable_asset_csp_modification ||
               c.security.asset_protocol_enabled || c.security.isolation_page || c.security.dev_csp);
  EXPECT_TRUE(c.security.asset_protocol_scope.empty() && c.security.headers.empty());
  EXPECT_FALSE(c.linux_app_identity || c.tray_configured || c.main_binary_name);

  // 32 rows of 32 pixels with 4 bytes each make 4096. The lambda below relies on this size, so a
  // mismatch stops the test.
  ASSERT_EQ(c.default_window_icon.rgba.size(), 4096u);
  // Rows are stored from the top without padding. Pixel (31, 31) starts at (31 * 32 + 31) * 4 =
  // 4092, the last four bytes.
  auto pixel = [&](int x, int y) { return c.default_window_icon.rgba.subspan(size_t(y * 32 + x) * 4, 4); };
  EXPECT_EQ(pixel(0, 0)[3], 0) << "rounded corners are fully transparent";
  EXPECT_EQ(pixel(31, 31)[3], 0);
  // Halfway along the top edge, this point is clear of the rounded corners and above the bubble,
  // which starts near row 6 (0.19 * 32).
  auto edge = pixel(16, 1);  // the indigo tile
  EXPECT_EQ(std::vector<int>(edge.begin(), edge.end()), (std::vector<int>{0x4F, 0x46, 0xE5, 255}));
}

TEST(SemVer, ParsesOnlyPlainVersions) {
  EXPECT_EQ(SemVer::parse("1.6.4")->to_string(), "1.6.4");
  // A lone zero is a valid part, while the leading zero in "01.6.4" below is not.
  EXPECT_EQ(SemVer::parse("10.0.123")->minor, 0u);
  // Each entry breaks one rule, such as the number of parts, an empty part, a suffix, a leading
  // space or a sign.
  for (const char* bad : {"", "1.6", "1.6.4.1", "1.6.x", "01.6.4", "1..4", "1.6.4-beta", " 1.6.4", "-1.6.4"})
    EXPECT_FALSE(SemVer::parse(bad).has_value()) << bad;
}

}  // namespace
