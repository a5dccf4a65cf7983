// Events between the windows, the native events, the close protocol, the shortcut, a second
// launch and the native commands, on the real program under a window manager.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ops_driven_app.hpp"

using namespace tv::native_test;
using namespace tv::native_test::ops;

namespace {

// A full path, because have_tool asks access() about exactly this file and does not search PATH.
const std::string xdotool = "/usr/bin/xdotool";
const std::string wmctrl = "/usr/bin/wmctrl";

// Records every delivery of `events` in the page as window.__opsEvents. (The driver keeps the
// control page's own quit_app from ending the program under the test.)
std::string record(const std::vector<std::string>& events) {
  // Keeps an array that is already there, so a second call adds listeners without losing what was
  // recorded. The returned ids follow the order of `events`: ids[0] belongs to the first name
  // given.
  return "window.__opsEvents = window.__opsEvents || [];"
         "const ids = [];"
         "for (const event of " +
         json(events).dump() +
         ") {"
         "  const handler = s.transformCallback((e) => window.__opsEvents.push(e));"
         "  ids.push(await i('plugin:event|listen', {event, target: {kind: 'Any'}, handler}));"
         "}"
         "return ids;";
}

// Each test gets its own X connection and home. DrivenApp is a local of the test body, so its
// child is stopped before the fixture removes the home with the command pipe in it.
class OpsNative : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no program is started without a
  // display.
  void SetUp() override {
    if (!getenv("DISPLAY"))
      GTEST_FAIL() << "no DISPLAY: run native tests through scripts/test-shell.sh";
    ASSERT_TRUE(x.ok()) << "cannot open the X display";
  }
  // at(0) throws when no window has the title, so wait until the window is there before calling
  // this.
  Window client(const std::string& title) { return x.find_titled(title).at(0); }
  // Every call is a round trip through the driver to the page, which gives the whole list so far.
  // record() must have run in that page first.
  json events(DrivenApp& app, const std::string& label = "control") {
    return app.eval(label, "return window.__opsEvents;");
  }
  // Leaves out ids and payloads, so tests can compare which events came, and in which order,
  // without knowing the listener ids.
  json names(DrivenApp& app, const std::string& label = "control") {
    json out = json::array();
    for (const auto& e : events(app, label)) out.push_back(e["event"]);
    return out;
  }

  XDisplay x;
  TempHome home;
};

TEST_F(OpsNative, EmitToReachesTheOtherWindowsListenerAndBack) {
  DrivenApp app(home);
  // The overlay answers every "ops:ping" with an "ops:pong" to control, carrying the payload.
  const json overlay_ids = app.eval(
      "overlay",
      "const handler = s.transformCallback((e) => i('plugin:event|emit_to', "
      "{target: {kind: 'AnyLabel', label: 'control'}, event: 'ops:pong', payload: e.payload}));"
      "return await i('plugin:event|listen', {event: 'ops:ping', target: {kind: 'Any'}, "
      "handler});");
  // Control listens for the ping as well, so a ping meant for the overlay that also landed here
  // would show up in the list.
  const json control_ids = app.eval("control", record({"ops:pong", "ops:ping"}));

  // Text that is easily damaged on its way through scripts: a non-ASCII letter, a closing script
  // tag, and U+2028, which older JavaScript took as a line end inside string literals.
  const json payload = {
      {"n", 7}, {"text", "caf\u00e9 </script> \u2028"}, {"list", {1, nullptr, true}}};
  app.eval("control",
           "await i('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: "
           "'overlay'}, event: 'ops:ping', payload: " +
               payload.dump() + "});");
  ASSERT_TRUE(wait_until([&] { return events(app).size() == 1; }, 5s)) << events(app).dump();
  // The id in a delivered event is that of the listener, so the pong carries the first id record()
  // returned. The outer parentheses keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(events(app)[0],
            (json{{"event", "ops:pong"}, {"id", control_ids[0]}, {"payload", payload}}));

  // A ping sent to control itself stays there; one to a window that does not exist is dropped.
  app.eval("control",
           "await i('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: "
           "'control'}, event: 'ops:ping', payload: 1});"
           "await i('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: "
           "'nowhere'}, event: 'ops:ping', payload: 2});");
  ASSERT_TRUE(wait_until([&] { return events(app).size() == 2; }, 5s));
  EXPECT_EQ(events(app)[1], (json{{"event", "ops:ping"}, {"id", control_ids[1]}, {"payload", 1}}));

  // After unlisten nothing more arrives for that listener.
  app.eval("overlay", "await i('plugin:event|unlisten', {event: 'ops:ping', eventId: " +
                          overlay_ids.dump() + "});");
  // Payload 3 goes to the overlay alone and 4 to every window. An overlay listener still in place
  // would answer both with pongs; without it only control's own ping with 4 is added, the third
  // entry.
  app.eval("control",
           "await i('plugin:event|emit_to', {target: {kind: 'AnyLabel', label: "
           "'overlay'}, event: 'ops:ping', payload: 3});"
           "await i('plugin:event|emit', {event: 'ops:ping', payload: 4});");
  ASSERT_TRUE(wait_until([&] { return events(app).size() == 3; }, 5s));
  EXPECT_EQ(events(app)[2]["payload"], 4) << "emit reaches every window's listeners";
  // wait_until returns as soon as the count is 3, so a late pong needs this time to show itself.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events(app).size(), 3u);

  EXPECT_EQ(app.rejection("control", "plugin:event|emit", {{"event", "bad name!"}}),
            "invalid args `event` for command `plugin:event|emit`: event names may use only "
            "letters, digits and the characters - / : _");
}

TEST_F(OpsNative, ClosingControlKeepsItOpenAndAsksThePageOnce) {
  if (!have_tool(wmctrl)) GTEST_FAIL() << "wmctrl is not installed";
  DrivenApp app(home);
  app.eval("control", record({"close-requested", "toggle-chat"}));
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 10s));
  const Window control = client(control_title);
  // Minimised first, so that being viewable later proves the close request brought the window
  // forward.
  app.eval("control", "await i('plugin:window|minimize');");
  ASSERT_TRUE(wait_until([&] { return !x.any_viewable(control_title); }, 5s));

  // Closed by window id, since wmctrl matches titles by substring and the control title is also
  // the beginning of the overlay's title.
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", control);
  ASSERT_EQ(run_tool(home, {wmctrl, "-i", "-c", id}), 0);
  ASSERT_TRUE(wait_until([&] { return events(app).size() == 1; }, 5s));
  std::this_thread::sleep_for(300ms);
  // The id is read back from the event itself, so this checks the name, the null payload and that
  // the page was asked just once.
  EXPECT_EQ(
      events(app),
      (json::array(
          {{{"event", "close-requested"}, {"id", events(app)[0]["id"]}, {"payload", nullptr}}})));
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 5s)) << "brought forward";
  EXPECT_FALSE(app.child().wait(0ms).has_value()) << "the program must keep running";

  // The overlay closes like any window; toggling then always sends the event.
  app.eval("overlay", "await i('plugin:window|show');");
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s));
  std::snprintf(id, sizeof id, "0x%lx", client(overlay_title));
  ASSERT_EQ(run_tool(home, {wmctrl, "-i", "-c", id}), 0);
  // Waits until no window has the title at all, which is more than not being viewable.
  ASSERT_TRUE(wait_until([&] { return x.find_titled(overlay_title).empty(); }, 5s));
  // With the overlay closed there is no minimised window to restore, so both calls must send the
  // event.
  app.send({{"native", "toggle_chat"}});
  app.send({{"native", "toggle_chat"}});
  EXPECT_TRUE(wait_until(
      [&] {
        return names(app) == json({"close-requested", "toggle-chat", "toggle-chat"});
      },
      5s))
      << names(app).dump();
}

TEST_F(OpsNative, TheShortcutTogglesTheChatOrRestoresAMinimisedOverlay) {
  if (!have_tool(xdotool)) GTEST_FAIL() << "xdotool is not installed";
  DrivenApp app(home);
  app.eval("control", record({"toggle-chat"}));

  ASSERT_EQ(run_tool(home, {xdotool, "key", "ctrl+alt+a"}), 0);
  ASSERT_TRUE(wait_until([&] { return events(app).size() == 1; }, 5s));
  EXPECT_EQ(names(app), json({"toggle-chat"}));
  EXPECT_EQ(events(app)[0]["payload"], nullptr);

  app.eval("overlay", "await i('plugin:window|show'); await i('plugin:window|minimize');");
  // Minimising goes through the window manager and may take effect after the command has returned,
  // so the state is polled before the shortcut is pressed.
  ASSERT_TRUE(wait_until(
      [&] {
        return app.eval("control",
                        "return await i('plugin:window|is_minimized', {label: 'overlay'});") ==
               true;
      },
      5s));
  ASSERT_EQ(run_tool(home, {xdotool, "key", "ctrl+alt+a"}), 0);
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(overlay_title); }, 5s))
      << "the overlay was not restored";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events(app).size(), 1u) << "restoring sends nothing";

  // The overlay is no longer minimised, so both presses toggle again: one event from before plus
  // two makes three.
  ASSERT_EQ(run_tool(home, {xdotool, "key", "ctrl+alt+a"}), 0);
  ASSERT_EQ(run_tool(home, {xdotool, "key", "ctrl+alt+a"}), 0);
  EXPECT_TRUE(wait_until([&] { return events(app).size() == 3; }, 5s)) << names(app).dump();

  // Held long enough for the key to repeat, it still toggles once.
  ASSERT_EQ(run_tool(home, {xdotool, "keydown", "ctrl+alt+a"}), 0);
  std::this_thread::sleep_for(1500ms);
  // The key has to be released here, or it would stay down on the display for whatever runs next.
  ASSERT_EQ(run_tool(home, {xdotool, "keyup", "ctrl+alt+a"}), 0);
  // Gives events from the last repeats time to arrive before counting: three from before plus one
  // for the whole hold.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(events(app).size(), 4u) << "a held shortcut toggled more than once";
  // A new press after the release must count again, so the guard against repeats may not outlast
  // the hold.
  ASSERT_EQ(run_tool(home, {xdotool, "key", "ctrl+alt+a"}), 0);
  EXPECT_TRUE(wait_until([&] { return events(app).size() == 5; }, 5s)) << names(app).dump();
}

TEST_F(OpsNative, ATakenShortcutIsReportedAndStartUpGoesOn) {
  DrivenApp holder(home);  // holds Ctrl+Alt+A on this display
  // Declared before `second`, so it is destroyed after it and the child is gone before its home is
  // removed.
  TempHome other;
  // A separate home, so the single-instance guard lets this one start; stderr into the pipe.
  Child second({"/bin/sh", "-c", "exec \"$0\" 2>&1", program_path()}, other.env(), true);
  // Other output may come before the message, so up to 20 lines are read, each within 5 s; the
  // loop ends early on a match or when no line comes.
  bool reported = false;
  for (int n = 0; n < 20 && !reported; ++n) {
    const auto line = second.read_line(5s);
    if (!line) break;
    reported = *line ==
               "Tavrolin: could not register the global shortcut: <Control><Alt>a is "
               "already taken by another program or cannot be grabbed on this display";
  }
  EXPECT_TRUE(reported);
  EXPECT_FALSE(second.wait(1s).has_value()) << "start-up must go on without the shortcut";
}

TEST_F(OpsNative, ASecondLaunchBringsTheMinimisedControlWindowBack) {
  DrivenApp app(home);
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 10s));
  app.eval("control", "await i('plugin:window|minimize');");
  ASSERT_TRUE(wait_until([&] { return !x.any_viewable(control_title); }, 5s));

  // Started in the same home as the running program, so it must hand over and end by itself with
  // code 0. A timeout gives nullopt, which fails the comparison too.
  Child second({program_path(), "ignored-argument"}, home.env(), false);
  EXPECT_EQ(second.wait(5s), std::optional<int>(0));
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 5s));
  EXPECT_TRUE(wait_until(
      [&] {
        return app.eval("overlay",
                        "return await i('plugin:window|is_focused', {label: 'control'});") == true;
      },
      5s));
}

TEST_F(OpsNative, TrayItemsAndClicksActOnTheRightEvents) {
  DrivenApp app(home);
  app.eval("control", record({"close-requested", "toggle-chat"}));
  ASSERT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 10s));
  // A failed ASSERT leaves only this lambda, which must return void for the macro to compile.
  const auto minimise_control = [&] {
    app.eval("control", "await i('plugin:window|minimize');");
    ASSERT_TRUE(wait_until([&] { return !x.any_viewable(control_title); }, 5s));
  };

  minimise_control();
  // Each entry differs from the accepted event, a left click with state "up", in exactly one
  // field.
  for (const auto& [kind, button, state] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"click", "left", "down"},
           {"click", "right", "up"},
           {"click", "middle", "up"},
           {"double_click", "left", "up"},
           {"enter", "left", "up"},
           {"move", "left", "up"}}) {
    app.send({{"tray_click", {{"kind", kind}, {"button", button}, {"state", state}}}});
  }
  app.send({{"tray_menu", "Open"}});  // ids are compared exactly
  // That nothing happens cannot be polled for, so a fixed pause comes before the check.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(x.any_viewable(control_title)) << "only a released left click shows the control window";
  app.send({{"tray_click", {{"kind", "click"}, {"button", "left"}, {"state", "up"}}}});
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 5s));

  minimise_control();
  app.send({{"tray_menu", "open"}});
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 5s));

  minimise_control();
  app.send({{"tray_menu", "toggle"}});
  app.send({{"tray_menu", "quit"}});
  EXPECT_TRUE(wait_until([&] { return x.any_viewable(control_title); }, 5s))
      << "quit brings control forward";
  EXPECT_TRUE(wait_until(
      [&] {
        // The list covers the whole test, so this also shows that the clicks and "open" sent
        // neither event.
        return names(app) == json({"toggle-chat", "close-requested"});
      },
      5s))
      << names(app).dump();
  EXPECT_FALSE(app.child().wait(0ms).has_value());
}

TEST_F(OpsNative, SaveReportWritesIntoDownloadsAndQuitEndsWithZero) {
  std::filesystem::create_directories(home.path() + "/Downloads");
  DrivenApp app(home);
  // The first name keeps its extension. The second gets ".pdf" added, then clashes with the first
  // and becomes "(2)". The third loses its folder parts and stays inside Downloads.
  const json saved =
      app.eval("overlay",
               "const bytes = Array.from(new TextEncoder().encode('%PDF-1.4 report'));"
               "return [await i('save_report', {fileName: 'Class ABC-DEF.pdf', bytes}),"
               "        await i('save_report', {fileName: 'Class ABC-DEF', bytes}),"
               "        await i('save_report', {fileName: '../../x', bytes: [1]})];");
  const std::string downloads = home.path() + "/Downloads/";
  EXPECT_EQ(saved, (json{downloads + "Class ABC-DEF.pdf", downloads + "Class ABC-DEF (2).pdf",
                         downloads + "x.pdf"}));
  std::ifstream in(downloads + "Class ABC-DEF (2).pdf");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "%PDF-1.4 report");

  EXPECT_EQ(app.rejection("control", "save_report", {{"fileName", "x"}, {"bytes", json::array()}}),
            "invalid report size");
  EXPECT_EQ(app.rejection("control", "save_report", {{"fileName", "x"}, {"bytes", {1, 2.5}}}),
            "invalid args `bytes` for command `save_report`: item 1 is 2.5, not a whole number "
            "from 0 to 255");
  EXPECT_EQ(app.rejection("control", "save_report", {{"bytes", {1}}}),
            "invalid args `fileName` for command `save_report`: command save_report missing "
            "required key fileName");
  EXPECT_EQ(app.rejection("control", "capture_backdrop", {{"width", 10}, {"height", 10}}),
            "not supported on this system");
  // 4294967296 is 2^32, which would become 0 if cut to 32 bits. The range error, in place of "not
  // supported", shows that arguments are checked first.
  EXPECT_EQ(app.rejection("overlay", "capture_backdrop", {{"width", 10}, {"height", 4294967296}}),
            "invalid args `height` for command `capture_backdrop`: 4294967296 is out of range "
            "-2147483648 to 2147483647");
  EXPECT_EQ(app.rejection("overlay", "set_capture_excluded", {{"excluded", true}}),
            "not supported on this system");
  EXPECT_EQ(app.rejection("overlay", "no_such_command", json::object()),
            "Command no_such_command not found");
  EXPECT_EQ(app.rejection("overlay", "plugin:global-shortcut|register", json::object()),
            "Command plugin:global-shortcut|register not allowed by ACL");

  // Uses post, because the program may end before it can answer, and the overlay, because the
  // driver answers control's quit_app itself.
  app.post(
      {{"eval", {{"label", "overlay"}, {"body", "window.__TV_SHELL__.invoke('quit_app', {});"}}}});
  // A death by signal would be reported as 128 plus the signal number, so 0 means the program
  // ended by itself.
  EXPECT_EQ(app.child().wait(5s), std::optional<int>(0));
}

}  // namespace
