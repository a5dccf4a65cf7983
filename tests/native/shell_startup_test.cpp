// The real program under a display: windows, attributes, single instance.
#include <signal.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "harness.hpp"

using namespace tv::native_test;
using namespace std::chrono_literals;

namespace {

// Runs the real program or a probe as a child process and judges it from outside: by the X
// server's view of windows found by title, by lines the child prints and by its exit status. Each
// test gets a fresh fixture holding the X connection and a temporary home, and the children of one
// test share that home. Windows appear, vanish and change state on their own schedule, so the
// tests wait for a condition before they read a window's properties.
const std::string kControlTitle = "Tavrolin 1.6.4";
const std::string kOverlayTitle = "Tavrolin 1.6.4 Zuduvuv";

class NativeShell : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_FAIL() << "no DISPLAY: run native tests through scripts/test-shell.sh";
    ASSERT_TRUE(x.ok()) << "cannot open the X display";
  }
  std::optional<Window> viewable(const std::string& title) {
    for (Window w : x.find_titled(title))
      if (x.is_viewable(w)) return w;
    return std::nullopt;
  }
  size_t viewable_count(const std::string& title) {
    size_t n = 0;
    for (Window w : x.find_titled(title)) n += x.is_viewable(w);
    return n;
  }
  XDisplay x;
  TempHome home;
};

TEST_F(NativeShell, ControlShownCentredOverlayHiddenAndSecondLaunchExits) {
  Child first({program_path()}, home.env(), false);
  ASSERT_TRUE(wait_until([&] { return viewable(kControlTitle).has_value(); }, 15s)) << "control window never appeared";
  Window control = *viewable(kControlTitle);

  EXPECT_EQ(viewable_count(kOverlayTitle), 0u) << "overlay must be hidden at start";
  auto geometry = x.root_geometry(control);
  auto screen = x.screen();
  EXPECT_EQ(geometry.width, 1180);
  EXPECT_EQ(geometry.height, 760);
  // Centred on the screen; the window manager's frame shifts the client area a little.
  EXPECT_NEAR(geometry.x + geometry.width / 2, screen.width / 2, 40);
  // On a screen 1080 high an exactly centred window has y = 160, as 160 + 380 = 540; the tolerance
  // accepts y from 120 to 200.
  EXPECT_NEAR(geometry.y + geometry.height / 2, screen.height / 2, 40);
  EXPECT_EQ(x.min_size(control), std::make_pair(420, 520));
  EXPECT_FALSE(x.has_state(control, "_NET_WM_STATE_ABOVE"));
  EXPECT_FALSE(x.has_state(control, "_NET_WM_STATE_SKIP_TASKBAR"));
  // Only an explicit "no decorations" hint fails here: a window that carries no hint at all gives
  // an empty optional and passes.
  EXPECT_NE(x.motif_decorated(control), std::optional<bool>(false)) << "control keeps the system frame";

  Child second({program_path(), "--some-argument"}, home.env(), false);
  // The bound only tells a hang from an exit: a loaded machine may take seconds to start a process.
  EXPECT_EQ(second.wait(10s), std::optional<int>(0)) << "a second launch must end with 0";
  EXPECT_EQ(viewable_count(kControlTitle), 1u) << "the second launch must not open a window";
  EXPECT_FALSE(first.wait(0ms).has_value()) << "the first instance must keep running";
}

TEST_F(NativeShell, LaunchAfterACrashIsNotBlockedByTheLeftoverSocket) {
  {
    Child crashed({program_path()}, home.env(), false);
    ASSERT_TRUE(wait_until([&] { return viewable(kControlTitle).has_value(); }, 15s));
    kill(crashed.pid(), SIGKILL);
    ASSERT_EQ(crashed.wait(5s), std::optional<int>(128 + SIGKILL));
  }
  // The killed process's window must be gone first, or the wait below could find that old window
  // and pass without a new one.
  ASSERT_TRUE(wait_until([&] { return !viewable(kControlTitle).has_value(); }, 5s));
  Child next({program_path()}, home.env(), false);
  EXPECT_TRUE(wait_until([&] { return viewable(kControlTitle).has_value(); }, 15s))
      << "the next launch must start normally";
  // A launch that took itself for a second instance would exit with 0, so still running is part of
  // the proof.
  EXPECT_FALSE(next.wait(0ms).has_value());
}

TEST_F(NativeShell, OverlayIsUndecoratedAboveOutOfTaskbarWithAlphaVisual) {
  Child probe({probe_path(), "--show", "overlay", "--hold-ms", "4000"}, home.env(), true);
  ASSERT_TRUE(probe.read_line(30s).has_value()) << "probe never became ready";
  ASSERT_TRUE(wait_until([&] { return viewable(kOverlayTitle).has_value(); }, 5s));
  Window overlay = *viewable(kOverlayTitle);
  EXPECT_EQ(x.depth(overlay), 32) << "a transparent window needs a 32-bit visual";
  // The window manager may set the state some time after the window becomes viewable, hence a wait
  // here and not a single look.
  EXPECT_TRUE(wait_until([&] { return x.has_state(overlay, "_NET_WM_STATE_ABOVE"); }, 3s));
  EXPECT_TRUE(x.has_state(overlay, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_EQ(x.motif_decorated(overlay), std::optional<bool>(false));
  auto geometry = x.root_geometry(overlay);
  EXPECT_EQ(geometry.width, 420);
  EXPECT_EQ(geometry.height, 640);
  EXPECT_EQ(probe.wait(15s), std::optional<int>(0));
}

TEST_F(NativeShell, BothWindowsShareOneWebProcessAndTheUsersDataFolder) {
  Child probe({probe_path(), "--hold-ms", "2000"}, home.env(), true);
  ASSERT_TRUE(probe.read_line(30s).has_value()) << "probe never became ready";
  int web_processes = 0;
  // Linux cuts a process's command name to 15 characters, which is why the last "s" is absent;
  // rfind with position 0 is a starts-with test, and its bool result adds 0 or 1.
  for (pid_t pid : descendant_pids(probe.pid())) web_processes += process_name(pid).rfind("WebKitWebProces", 0) == 0;
  EXPECT_EQ(web_processes, 1) << "the two views must be related and share one web process";
  EXPECT_EQ(probe.wait(15s), std::optional<int>(0));
  EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/data/app.tavrolin.varozezeda14"))
      << "website data lives in the user's data folder named by the application identifier";
}

TEST_F(NativeShell, PagesComeBackAfterTheWebProcessCrashes) {
  Child probe({probe_path(), "--repeat-after-ms", "1500", "--eval", "control",
               "return [window.__TV_SHELL__.metadata.currentWindow.label, performance.timeOrigin];", "--eval",
               "overlay", "return [window.__TV_SHELL__.metadata.currentWindow.label, performance.timeOrigin];"},
              home.env(), true);
  auto before = probe.read_line(30s);
  ASSERT_TRUE(before.has_value()) << "probe never became ready";
  std::vector<pid_t> web_processes;
  for (pid_t pid : descendant_pids(probe.pid()))
    if (process_name(pid).rfind("WebKitWebProces", 0) == 0) web_processes.push_back(pid);
  // Must hold before the kill: it keeps index 0 valid and ensures that no second web process
  // survives to serve one of the pages.
  ASSERT_EQ(web_processes.size(), 1u);
  kill(web_processes[0], SIGKILL);
  auto after = probe.read_line(30s);
  ASSERT_TRUE(after.has_value()) << "the pages did not come back";
  // Results follow the order of the --eval arguments, control then overlay. In each value, item 0
  // is the window label, which must stay, and item 1 is performance.timeOrigin, which is fixed for
  // a document's lifetime and so changes only with a reload.
  auto first = nlohmann::json::parse(*before)["results"], second = nlohmann::json::parse(*after)["results"];
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(second[i]["value"][0], first[i]["value"][0]);
    EXPECT_NE(second[i]["value"][1], first[i]["value"][1]) << "a new document was loaded";
  }
  EXPECT_EQ(probe.wait(15s), std::optional<int>(0));
}

}  // namespace
