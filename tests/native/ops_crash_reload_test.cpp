// A window that its page showed, when that page's web process dies and the shell loads it again:
// the reloaded page starts like the program did, so the window must be back in its start state.
#include <signal.h>

#include <gtest/gtest.h>

#include "ops_driven_app.hpp"

using namespace tv::native_test;
using namespace tv::native_test::ops;

namespace {

const std::string xdotool = "/usr/bin/xdotool";

class OpsCrashReload : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_FAIL() << "no DISPLAY: run native tests through scripts/test-shell.sh";
    if (!have_tool(xdotool)) GTEST_FAIL() << "xdotool is not installed";
    ASSERT_TRUE(x.ok()) << "cannot open the X display";
  }


  XDisplay x;
  TempHome home;
};

// The page's answer, or null while it is being loaded again (a script sent then fails).
json eval_or_null(DrivenApp& app, const std::string& label, const std::string& body) {
  try {
    return app.eval(label, body);
  } catch (const std::runtime_error&) {
    return nullptr;
  }
}

TEST_F(OpsCrashReload, AShownOverlayThatTookThePointerIsHiddenAndClickThroughAfterItsPageCrashes) {
  DrivenApp app(home);
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 10s));
  const auto control = x.root_geometry(x.find_titled(control_title).front());

  // The overlay over the middle of the control window, shown and taking the pointer, as while
  // the teacher's pointer rests on the panel.
  const int left = control.x + control.width / 2 - 150, top = control.y + control.height / 2 - 100;
  app.eval("overlay", "await i('plugin:window|set_position', {value: {Physical: {x: " + std::to_string(left) +
                          ", y: " + std::to_string(top) +
                          "}}});"
                          "await i('plugin:window|set_size', {value: {Physical: {width: 300, height: 200}}});"
                          "await i('plugin:window|set_ignore_cursor_events', {value: false});"
                          "await i('plugin:window|show');"
                          "await i('plugin:window|set_always_on_top', {value: true});");
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  const json before = app.eval("overlay", "return performance.timeOrigin;");

  std::vector<pid_t> web_processes;
  for (pid_t pid : descendant_pids(app.child().pid()))
    if (process_name(pid).rfind("WebKitWebProces", 0) == 0) web_processes.push_back(pid);
  ASSERT_EQ(web_processes.size(), 1u);
  kill(web_processes[0], SIGKILL);

  // Both pages come back as new documents of the app (not a blank page the engine shows between).
  const std::string reloaded = "return document.readyState === 'complete' && !!window.__TV_SHELL__ && "
                               "performance.timeOrigin !== " +
                               before.dump() + ";";
  ASSERT_TRUE(wait_until([&] { return eval_or_null(app, "overlay", reloaded) == true; }, 30s))
      << "the overlay's page did not come back";
  ASSERT_TRUE(wait_until([&] { return eval_or_null(app, "control", reloaded) == true; }, 30s))
      << "the control window's page did not come back";

  // No class runs, so the reloaded overlay page wants no window: nothing may be left on screen.
  EXPECT_TRUE(wait_until([&] { return !x.any_viewable(overlay_title); }, 5s)) << "the overlay stayed on screen";
  EXPECT_EQ(app.eval("control", "return await i('plugin:window|is_visible', {label: 'overlay'});"), false);
  EXPECT_TRUE(x.any_viewable(control_title)) << "the control window, shown at start, stays shown";

  // Shown again without any pointer setting, the window lets clicks through to what lies below.
  const std::string count_clicks =
      "window.__opsClicks = 0;"
      "document.addEventListener('mousedown', () => window.__opsClicks++, true);";
  app.eval("control", count_clicks);
  app.eval("overlay", count_clicks);
  app.eval("overlay", "await i('plugin:window|show');");
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  ASSERT_EQ(run_tool(home, {xdotool, "mousemove", std::to_string(left + 150), std::to_string(top + 100), "click", "1"}),
            0);
  EXPECT_TRUE(wait_until([&] { return app.eval("control", "return window.__opsClicks;") == 1; }, 3s))
      << "the click did not pass through the overlay";
  EXPECT_EQ(app.eval("overlay", "return window.__opsClicks;"), 0);
}

}  // namespace
