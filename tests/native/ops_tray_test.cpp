// The tray icon in a real system tray (trayer as the tray host): a released left click shows the
// control window, the right button opens the menu, and the menu's items act.
#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include "ops_driven_app.hpp"

using namespace tv::native_test;
using namespace tv::native_test::ops;

namespace {

// Simulates mouse input with xdotool and judges the outcome from two sides: the X window tree and
// the events the control page receives. The fixture's find walks the tree from the root, and
// tray_icon and popup_menu supply the conditions that pick out the icon and the menu. The one test
// starts the tray host, then the application, registers event listeners, and only then begins
// clicking. Each step depends on the state left by the one before, because control must be
// minimised before a click can be seen to bring it back and the recorded events add up over the
// test.
const std::string xdotool = "/usr/bin/xdotool";
const std::string trayer = "/usr/bin/trayer";

class OpsTray : public ::testing::Test {
 protected:
  // A fatal failure in SetUp makes gtest skip the test body, so no tray host or application is
  // started without a display and both tools. The fixture's members are built before SetUp runs,
  // which is why x can already be asked here whether its connection opened.
  void SetUp() override {
    if (!getenv("DISPLAY"))
      GTEST_FAIL() << "no DISPLAY: run native tests through scripts/test-shell.sh";
    if (!have_tool(trayer) || !have_tool(xdotool))
      GTEST_FAIL() << "trayer or xdotool is not installed";
    ASSERT_TRUE(x.ok()) << "cannot open the X display";
  }

  // A viewable window, searched from the root, that satisfies `match`.
  std::optional<Window> find(const std::function<bool(Window)>& match, Window from = 0) {
    // Zero stands for a search from the top. The recursive calls pass real window ids, so the
    // sync, which has the server process everything already sent, happens once per search and not
    // once per window.
    if (!from) {
      XSync(x.raw(), False);
      from = DefaultRootWindow(x.raw());
    }
    // A window is tested before its children, and the root itself is never offered to match. A
    // window that is not viewable is passed over, but its children are still searched.
    if (from != DefaultRootWindow(x.raw()) && x.is_viewable(from) && match(from)) return from;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    // A failed query gives up this branch only; the caller's loop goes on with the next sibling.
    if (!XQueryTree(x.raw(), from, &root, &parent, &children, &count)) return std::nullopt;
    std::optional<Window> found;
    // Depth first, and the loop stops at the first match, so the list can be freed below on a hit
    // as well as on a miss.
    for (unsigned k = 0; k < count && !found; ++k) found = find(match, children[k]);
    if (children) XFree(children);
    return found;
  }
  std::optional<Window> tray_icon() {
    return find([&](Window w) {
      XClassHint hint{};
      // Xlib allocates both strings of the hint separately, so each is freed on its own, after the
      // comparison has been made.
      if (!XGetClassHint(x.raw(), w, &hint)) return false;
      const bool ours = hint.res_name && std::string(hint.res_name) == "tavrolin-tray";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
      return ours;
    });
  }
  std::optional<Window> popup_menu() {
    const Atom type_atom = XInternAtom(x.raw(), "_NET_WM_WINDOW_TYPE", False);
    const Atom popup = XInternAtom(x.raw(), "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
    return find([&](Window w) {
      // Xlib hands 32-bit property items back as an array of longs, which is why the data can be
      // read as Atom. Only the first type is compared, as a window lists its types in order of
      // preference.
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      bool is_menu = false;
      if (XGetWindowProperty(x.raw(), w, type_atom, 0, 4, False, XA_ATOM, &type, &format, &count,
                             &after, &data) == Success &&
          data && count > 0)
        is_menu = reinterpret_cast<Atom*>(data)[0] == popup;
      if (data) XFree(data);
      return is_menu;
    });
  }
  bool control_viewable() {
    for (Window w : x.find_titled(control_title))
      if (x.is_viewable(w)) return true;
    return false;
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), xdotool);
    ASSERT_EQ(run_tool(home, args), 0);
  }

  XDisplay x;
  TempHome home;
};

TEST_F(OpsTray, LeftReleaseShowsControlAndTheRightButtonOpensTheMenu) {
  // Declared before the application, so the tray host is there for the icon to dock in and is
  // destroyed after the application.
  Child tray_host({trayer, "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width",
                   "100", "--heighttype", "pixel", "--height", "32"},
                  home.env(), false);
  DrivenApp app(home);
  // The listeners are registered before any click, and the list lives in the control page, so
  // later evaluations can read what has arrived so far.
  app.eval(
      "control",
      "window.__opsEvents = [];"
      "for (const event of ['close-requested', 'toggle-chat']) {"
      "  const handler = s.transformCallback((e) => window.__opsEvents.push(e.event));"
      "  await i('plugin:event|listen', {event, target: {kind: 'Any'}, handler});"
      "}");
  ASSERT_TRUE(wait_until([&] { return tray_icon().has_value(); }, 10s))
      << "the icon never reached the tray";
  // The clicks aim at the icon's centre in root coordinates: an icon at x 1200 that is 32 wide
  // gives 1216.
  const auto icon = x.root_geometry(*tray_icon());
  const std::string ix = std::to_string(icon.x + icon.width / 2);
  const std::string iy = std::to_string(icon.y + icon.height / 2);
  const auto minimise_control = [&] {
    app.eval("control", "await i('plugin:window|minimize');");
    ASSERT_TRUE(wait_until([&] { return !control_viewable(); }, 5s));
  };

  minimise_control();
  // Press and release are sent separately, with a pause between them, so that an action on the
  // press would show up before the button is let go.
  xdo({"mousemove", ix, iy, "mousedown", "1"});
  std::this_thread::sleep_for(400ms);
  EXPECT_FALSE(control_viewable()) << "pressing the left button must not act yet";
  xdo({"mouseup", "1"});
  EXPECT_TRUE(wait_until([&] { return control_viewable(); }, 5s)) << "the release shows control";

  // Control is minimised again because the last step left it visible; otherwise the check that the
  // right button does not show it would prove nothing.
  minimise_control();
  xdo({"mousemove", ix, iy, "click", "3"});
  ASSERT_TRUE(wait_until([&] { return popup_menu().has_value(); }, 5s))
      << "no menu on the right button";
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(control_viewable()) << "the right button only opens the menu";

  // Three items of equal height: open, toggle, quit. Choose "Quit".
  const auto menu = x.root_geometry(*popup_menu());
  // Five sixths of the height is the middle of the last of three equal items: in a menu 90 high
  // that is 75, inside the third item's 60 to 90.
  xdo({"mousemove", std::to_string(menu.x + menu.width / 2),
       std::to_string(menu.y + menu.height * 5 / 6), "click", "1"});
  EXPECT_TRUE(wait_until([&] { return control_viewable(); }, 5s)) << "Quit brings control forward";
  EXPECT_TRUE(wait_until(
      [&] {
        return app.eval("control", "return window.__opsEvents;") == json({"close-requested"});
      },
      5s));

  // The middle item toggles the chat.
  xdo({"mousemove", ix, iy, "click", "3"});
  ASSERT_TRUE(wait_until([&] { return popup_menu().has_value(); }, 5s));
  // The menu has been opened anew, so its window and position are looked up again. Half the height
  // falls in the middle of the second item.
  const auto again = x.root_geometry(*popup_menu());
  xdo({"mousemove", std::to_string(again.x + again.width / 2),
       std::to_string(again.y + again.height / 2), "click", "1"});
  // The list was never cleared, so the event from the Quit step still comes first. Comparing the
  // whole list also catches an event that was sent twice.
  EXPECT_TRUE(wait_until(
      [&] {
        return app.eval("control", "return window.__opsEvents;") ==
               json({"close-requested", "toggle-chat"});
      },
      5s));
}

}  // namespace
