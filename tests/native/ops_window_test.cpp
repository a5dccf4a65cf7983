// Window operations called from the pages take effect on the real windows, as the window
// manager and the X server see them.
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include "ops_driven_app.hpp"

using namespace tv::native_test;
using namespace tv::native_test::ops;

namespace {

// Issues window commands from the control and overlay pages and compares three views of the
// result: the X geometry and viewability, the properties the window manager sets, and what the
// commands themselves report. Changes reach the X server and the window manager asynchronously, so
// most checks on them poll with wait_until. A command without a label acts on the calling page's
// own window, and one with a label on the named window; the tests use both forms. Each test starts
// its own application, and within a test the steps build on the window state left by the earlier
// ones.
const std::string xdotool = "/usr/bin/xdotool";

class OpsWindow : public ::testing::Test {
 protected:
  // xdotool is not required here, because the first test runs without it; the tests that need it
  // check for it themselves.
  void SetUp() override {
    if (!getenv("DISPLAY"))
      GTEST_FAIL() << "no DISPLAY: run native tests through scripts/test-shell.sh";
    ASSERT_TRUE(x.ok()) << "cannot open the X display";
  }

  // Takes the first window with this title, or nothing if there is none. The tests dereference the
  // result directly, so they first wait until a window with that title is viewable.
  std::optional<Window> client(const std::string& title) {
    const auto found = x.find_titled(title);
    if (found.empty()) return std::nullopt;
    return found.front();
  }
  // Returns 0 when the property is missing, empty or unreadable. No real window has that id, so a
  // comparison inside wait_until just fails and is tried again.
  Window active_window() {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window active = 0;
    // The length of 1 counts 32-bit units, so one window id is asked for. Xlib returns it in a
    // long, which matches the size of Window.
    if (XGetWindowProperty(x.raw(), DefaultRootWindow(x.raw()),
                           XInternAtom(x.raw(), "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      active = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return active;
  }

  // _NET_WM_DESKTOP 0xFFFFFFFF: the window manager shows it on every workspace.
  bool on_all_desktops(Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    bool all = false;
    // The value arrives in an unsigned long, which can be 64 bits wide, so both sides are cut to
    // the low 32 bits before they are compared. A window without the property counts as not on all
    // desktops.
    if (XGetWindowProperty(x.raw(), w, XInternAtom(x.raw(), "_NET_WM_DESKTOP", False), 0, 1, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count == 1)
      all = (*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
    if (data) XFree(data);
    return all;
  }

  XDisplay x;
  TempHome home;
};

TEST_F(OpsWindow, ShowHideMinimiseAndFocusAreSeenByTheWindowManager) {
  DrivenApp app(home);
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 10s));
  // The wait above makes this dereference valid. The id is kept for the whole test, so the later
  // checks also rely on control keeping the same X window when it is minimised and restored.
  const Window control = *client(control_title);

  app.eval("control", "await i('plugin:window|minimize', {label: 'control'});");
  EXPECT_TRUE(wait_until([&] { return x.has_state(control, "_NET_WM_STATE_HIDDEN"); }, 5s));
  EXPECT_FALSE(x.any_viewable(control_title));
  // The overlay's page asks about control here, so the label must select the target and not the
  // caller.
  EXPECT_EQ(
      app.eval("overlay", "return await i('plugin:window|is_minimized', {label: 'control'});"),
      true);
  app.eval("overlay", "await i('plugin:window|unminimize', {label: 'control'});");
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 5s));
  EXPECT_FALSE(x.has_state(control, "_NET_WM_STATE_HIDDEN"));
  EXPECT_EQ(app.eval("control", "return await i('plugin:window|is_minimized');"), false);

  // The overlay, hidden at start, shown and hidden from its own page.
  EXPECT_FALSE(x.any_viewable(overlay_title));
  app.eval("overlay", "await i('plugin:window|show', {label: 'overlay'});");
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  EXPECT_EQ(app.eval("overlay", "return await i('plugin:window|is_visible');"), true);
  // Looked up only once the overlay has been seen on screen, and then used for the state checks to
  // the end of the test.
  const Window overlay = *client(overlay_title);

  // Focus back to control from the overlay's page, then to the overlay from control's.
  app.eval("overlay", "await i('plugin:window|set_focus', {label: 'control'});");
  // The window manager publishes the active window some time after the request, so the test waits
  // for it before asking the page whether it has the focus.
  EXPECT_TRUE(wait_until([&] { return active_window() == control; }, 5s));
  EXPECT_EQ(app.eval("control", "return await i('plugin:window|is_focused');"), true);
  app.eval("control", "await i('plugin:window|set_focus', {label: 'overlay'});");
  EXPECT_TRUE(wait_until([&] { return active_window() == overlay; }, 5s));

  // Switched off first and then on, so the second check proves a change and cannot pass on a state
  // the window already had.
  app.eval("overlay", "await i('plugin:window|set_always_on_top', {value: false});");
  EXPECT_TRUE(wait_until([&] { return !x.has_state(overlay, "_NET_WM_STATE_ABOVE"); }, 5s));
  app.eval("overlay", "await i('plugin:window|set_always_on_top', {value: true});");
  EXPECT_TRUE(wait_until([&] { return x.has_state(overlay, "_NET_WM_STATE_ABOVE"); }, 5s));
  EXPECT_EQ(app.eval("overlay", "return await i('plugin:window|is_always_on_top');"), true);

  app.eval("overlay", "await i('plugin:window|set_visible_on_all_workspaces', {value: true});");
  EXPECT_TRUE(wait_until([&] { return on_all_desktops(overlay); }, 5s));

  app.eval("overlay", "await i('plugin:window|hide');");
  EXPECT_TRUE(wait_until([&] { return !x.any_viewable(overlay_title); }, 5s));
  EXPECT_EQ(app.eval("control", "return await i('plugin:window|is_visible', {label: 'overlay'});"),
            false);

  // Minimised, then hidden (a class ends), then shown for the next class: it must be seen.
  app.eval("overlay", "await i('plugin:window|show'); await i('plugin:window|minimize');");
  // The hide below must meet a window that is already minimised, so the window manager's hidden
  // state is awaited first.
  ASSERT_TRUE(wait_until([&] { return x.has_state(overlay, "_NET_WM_STATE_HIDDEN"); }, 5s));
  app.eval("overlay", "await i('plugin:window|hide');");
  // A minimised window is already not viewable, so the X server cannot show that the hide took
  // effect. The application's own is_visible is polled instead.
  ASSERT_TRUE(wait_until(
      [&] {
        return app.eval("control",
                        "return await i('plugin:window|is_visible', {label: 'overlay'});") == false;
      },
      5s));
  app.eval("overlay", "await i('plugin:window|show');");
  // Showing must undo the minimising as well as the hiding; a window that was only un-hidden would
  // stay minimised and never become viewable.
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  EXPECT_EQ(app.eval("control", "return await i('plugin:window|is_minimized', {label: 'overlay'});"),
            false);
}

TEST_F(OpsWindow, PositionsSizesMonitorsAndPointerAreInPhysicalPixels) {
  // Scale 2: GDK's logical pixels are half the X server's, so a mix-up shows as a factor of 2.
  DrivenApp app(home, {"GDK_SCALE=2"});
  const auto screen = x.screen();
  EXPECT_EQ(app.eval("overlay", "return await i('plugin:window|scale_factor');"), 2);

  // Position and size are given before the first show. At scale 2, x 120 is 60 logical pixels, so
  // a value wrongly taken as logical would put the window at 240, and one wrongly halved at 60.
  app.eval("overlay",
           "await i('plugin:window|set_position', {value: {Physical: {x: 120, y: 80}}});"
           "await i('plugin:window|set_size', {value: {Physical: {width: 640, height: 360}}});"
           "await i('plugin:window|show');");
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  const Window overlay = *client(overlay_title);
  // All four numbers are checked in one condition, because the move and the resize need not arrive
  // together.
  EXPECT_TRUE(wait_until(
      [&] {
        const auto g = x.root_geometry(overlay);
        return g.x == 120 && g.y == 80 && g.width == 640 && g.height == 360;
      },
      5s))
      << "X geometry " << x.root_geometry(overlay).x << "," << x.root_geometry(overlay).y << " "
      << x.root_geometry(overlay).width << "x" << x.root_geometry(overlay).height;
  EXPECT_EQ(app.eval("overlay", "return await i('plugin:window|outer_position');"),
            (json{{"x", 120}, {"y", 80}}));
  EXPECT_EQ(app.eval("overlay", "return await i('plugin:window|inner_size');"),
            (json{{"width", 640}, {"height", 360}}));

  // The monitor is compared with the X screen, which counts physical pixels. On a screen 1280
  // wide, a size reported in logical pixels would be 640 and fail. The comparison expects one
  // monitor at the origin that fills the screen.
  const json monitor = app.eval("overlay", "return await i('plugin:window|current_monitor');");
  EXPECT_EQ(monitor["position"], (json{{"x", 0}, {"y", 0}}));
  EXPECT_EQ(monitor["size"], (json{{"width", screen.width}, {"height", screen.height}}));
  EXPECT_EQ(monitor["scaleFactor"], 2);
  EXPECT_TRUE(monitor["name"].is_string());
  // Panels may take space from the work area, so its width is only bounded by the screen's and not
  // compared exactly.
  EXPECT_TRUE(monitor["workArea"]["size"]["width"].get<int>() <= screen.width);
  EXPECT_EQ(app.eval("overlay", "return await i('plugin:window|primary_monitor');")["size"],
            monitor["size"]);

  // A bad value names the argument and the command, and changes nothing.
  EXPECT_EQ(
      app.rejection("overlay", "plugin:window|set_position", {{"value", {{"x", 1}, {"y", 2}}}}),
      "invalid args `value` for command `plugin:window|set_position`: expected {Physical: {x, "
      "y}} or {Logical: {x, y}}");
  // The string is refused and not converted to a boolean, and the message quotes the value that
  // was received.
  EXPECT_EQ(app.rejection("overlay", "plugin:window|set_ignore_cursor_events", {{"value", "yes"}}),
            "invalid args `value` for command `plugin:window|set_ignore_cursor_events`: expected a "
            "boolean, got \"yes\"");
  EXPECT_EQ(app.rejection("overlay", "plugin:window|show", {{"label", "nowhere"}}),
            "Command plugin:window|show: there is no window labelled \"nowhere\"");

  // Last, so that without xdotool everything above is still checked before the test fails for it.
  if (!have_tool(xdotool)) GTEST_FAIL() << "xdotool is not installed: the cursor position is not checked";
  // Both coordinates are odd on purpose for scale 2: rounded to whole logical pixels, 301 becomes
  // 150 and comes back as 300, so a lossy conversion would be noticed.
  ASSERT_EQ(run_tool(home, {xdotool, "mousemove", "301", "203"}), 0);
  EXPECT_EQ(app.eval("overlay", "return await i('plugin:window|cursor_position');"),
            (json{{"x", 301}, {"y", 203}}));
}

TEST_F(OpsWindow, IgnoringTheCursorLetsClicksThroughAndTakingItBackCatchesThem) {
  if (!have_tool(xdotool)) GTEST_FAIL() << "xdotool is not installed";
  DrivenApp app(home);
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 10s));
  const auto control = x.root_geometry(*client(control_title));
  // The final true registers the listener for the capture phase, so a handler deeper in the page
  // that stops the event cannot keep the click from being counted.
  const std::string count_clicks =
      "window.__opsClicks = 0;"
      "document.addEventListener('mousedown', () => window.__opsClicks++, true);";
  app.eval("control", count_clicks);
  app.eval("overlay", count_clicks);

  // The overlay over the middle of the control window's page.
  const int left = control.x + control.width / 2 - 150, top = control.y + control.height / 2 - 100;
  app.eval("overlay", "await i('plugin:window|set_position', {value: {Physical: {x: " +
                          std::to_string(left) + ", y: " + std::to_string(top) +
                          "}}});"
                          "await i('plugin:window|set_size', {value: {Physical: {width: 300, "
                          "height: 200}}});"
                          "await i('plugin:window|show');"
                          "await i('plugin:window|set_always_on_top', {value: true});");
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  // Being viewable does not mean the window is in place yet. A click sent before the move could
  // miss the overlay, so its x position is awaited too.
  ASSERT_TRUE(wait_until([&] { return x.root_geometry(*client(overlay_title)).x == left; }, 5s));
  // Half of the 300 by 200 overlay is added back, which gives the centre of control again. With
  // control at x 100 and 800 wide, left is 350 and cx is 500, so the same point lies over both
  // windows.
  const std::string cx = std::to_string(left + 150), cy = std::to_string(top + 100);
  auto click = [&] { ASSERT_EQ(run_tool(home, {xdotool, "mousemove", cx, cy, "click", "1"}), 0); };
  auto clicks = [&](const std::string& label) {
    return app.eval(label, "return window.__opsClicks;").get<int>();
  };

  click();
  EXPECT_TRUE(wait_until([&] { return clicks("overlay") == 1; }, 3s));
  EXPECT_EQ(clicks("control"), 0);

  app.eval("overlay", "await i('plugin:window|set_ignore_cursor_events', {value: true});");
  click();
  // The count that should rise is awaited first. Only then is the overlay's count checked, since
  // an unchanged number means something only after the click has arrived.
  EXPECT_TRUE(wait_until([&] { return clicks("control") == 1; }, 3s))
      << "the click did not pass through";
  EXPECT_EQ(clicks("overlay"), 1);

  // Hidden and shown again (as each placement does), the setting holds.
  app.eval("overlay", "await i('plugin:window|hide'); await i('plugin:window|show');");
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  click();
  EXPECT_TRUE(wait_until([&] { return clicks("control") == 2; }, 3s));

  // The counters are never reset: the overlay goes from 1 to 2 with this click, while control must
  // stay at the 2 it reached from the two clicks that passed through.
  app.eval("overlay", "await i('plugin:window|set_ignore_cursor_events', {value: false});");
  click();
  EXPECT_TRUE(wait_until([&] { return clicks("overlay") == 2; }, 3s))
      << "the window did not take the pointer back";
  EXPECT_EQ(clicks("control"), 2);
}

}  // namespace
