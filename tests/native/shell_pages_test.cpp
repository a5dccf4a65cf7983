// Pages in both windows, driven in-process through the probe.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "harness.hpp"

using namespace tv::native_test;

namespace {

// Runs scripts inside the application's pages through the probe and checks the JSON they return.
// Each --eval pair of label and script gives one result, in the order given, and run.value(n)
// reads the nth. The scripts do the observing, by fetching, invoking commands, navigating or
// listening for policy violations, and the C++ side only compares facts. Before reading values,
// each test asserts that the probe ended with 0.
class NativePages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("DISPLAY")) GTEST_FAIL() << "no DISPLAY: run native tests through scripts/test-shell.sh";
  }
  // gtest builds a new fixture for each test, so the home is shared by the runs within a test but
  // not between tests.
  TempHome home;
};

TEST_F(NativePages, BothPagesComeFromTheEmbeddedTableAndKnowTheirLabel) {
  const std::string page_facts = R"JS(
    const root = await (await fetch('/')).text();
    const response = await fetch('/index.html');
    const index = await response.text();
    const missing = await (await fetch('/assets/no-such-module.js')).text();
    return {
      label: window.__TV_SHELL__.metadata.currentWindow.label,
      href: location.href,
      rootIsIndex: root === index,
      missingIsIndex: missing === index,
      length: index.length,
      type: response.headers.get('content-type'),
      hasPolicy: !!response.headers.get('content-security-policy'),
    };
  )JS";
  // The same script runs in both windows, so any difference in the answers comes from the window
  // and not from the question.
  ProbeRun run = run_probe(home, {"--eval", "control", page_facts, "--eval", "overlay", page_facts});
  ASSERT_EQ(run.exit_code, std::optional<int>(0)) << run.output.dump();
  nlohmann::json control = run.value(0), overlay = run.value(1);
  EXPECT_EQ(control["label"], "control");
  EXPECT_EQ(overlay["label"], "overlay");
  for (const auto& page : {control, overlay}) {
    EXPECT_EQ(page["href"], "tavrolin://localhost/index.html");
    EXPECT_EQ(page["rootIsIndex"], true);
    EXPECT_EQ(page["missingIsIndex"], true) << "an unknown path is answered with the page";
    EXPECT_EQ(page["type"], "text/html");
    EXPECT_EQ(page["hasPolicy"], true);
  }
  EXPECT_EQ(control["length"], overlay["length"]) << "both windows get the same page";
}

TEST_F(NativePages, BridgeAnswersAndRejectsWithText) {
  // The scripts turn a rejection into an ordinary value, since the probe would otherwise record it
  // as an error and not as a result. Returning typeof e as well shows that the reason is a plain
  // string and not an Error object.
  ProbeRun run = run_probe(
      home, {"--eval", "control",
             "return await window.__TV_SHELL__.invoke('no_such_command', {}).then(v => ['resolved', v], e => [typeof e, e]);",
             "--eval", "overlay",
             "return await window.__TV_SHELL__.invoke('plugin:nothing|here').then(v => ['resolved', v], e => [typeof e, e]);",
             "--eval", "control",
             "return await window.webkit.messageHandlers.tv.postMessage('not json').then(t => JSON.parse(t));",
             "--eval", "control",
             "return await window.__TV_SHELL__.invoke('x', [1, 2]).then(v => 'resolved', e => e);"});
  ASSERT_EQ(run.exit_code, std::optional<int>(0)) << run.output.dump();
  EXPECT_EQ(run.value(0), nlohmann::json({"string", "Command no_such_command not found"}));
  // Refused either by the access table or for want of the plugin; never run.
  nlohmann::json plugin = run.value(1);
  EXPECT_EQ(plugin[0], "string");
  EXPECT_TRUE(plugin[1] == "Command plugin:nothing|here not found" ||
              plugin[1] == "Command plugin:nothing|here not allowed by ACL")
      << plugin;
  // This script posts to the message handler directly, without invoke, so text that is not JSON
  // reaches the native side. The reply is still JSON text, with the message under err.
  EXPECT_EQ(run.value(2), nlohmann::json({{"err", "invalid command request: not a JSON object"}}));
  // An array is an object to JavaScript's typeof, yet it is refused here, because arguments are
  // looked up by name.
  EXPECT_EQ(run.value(3), "invalid args for command `x`: arguments must be an object");
}

// A data folder with no applications in it but the system's settings
// schemas, for a program that must find nothing to open an address with.
// Without the schemas WebKit's network process aborts as it reads the proxy
// settings, and the pages may never load.
std::string data_folder_without_applications(const TempHome& home) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(home.path()) / "no-applications";
  fs::create_directories(folder / "glib-2.0");
  // An empty variable is treated like an unset one, and both fall back to the standard default
  // folders.
  const char* system_dirs = getenv("XDG_DATA_DIRS");
  std::stringstream dirs(system_dirs && *system_dirs ? system_dirs : "/usr/local/share:/usr/share");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path schemas = fs::path(dir) / "glib-2.0" / "schemas";
    // Only a folder with the compiled file will do, because GSettings reads that file and not the
    // XML sources. The first one in search order is taken.
    if (fs::exists(schemas / "gschemas.compiled")) {
      // Linking just the schemas folder keeps the applications folder beside it in the system's
      // data directory out of sight.
      fs::create_directory_symlink(schemas, folder / "glib-2.0" / "schemas");
      return folder.string();
    }
  }
  // A non-fatal failure is used because gtest's fatal ones need a function that returns void. The
  // test is marked as failed, and the caller still gets a path.
  ADD_FAILURE() << "no compiled settings schemas in " << (system_dirs ? system_dirs : "the default data folders");
  return folder.string();
}

TEST_F(NativePages, NavigationAwayAndNewWindowsAreRefused) {
  // Scripts run by the probe count as user gestures, so the shell hands the
  // external address to the system; this system knows no application for it.
  const std::vector<std::string> no_applications = {"XDG_DATA_DIRS=" + data_folder_without_applications(home)};
  // The script waits 700 ms after setting location.href, so a navigation that was wrongly allowed
  // has time to begin. Had the page been replaced, the script could not return its facts.
  ProbeRun run = run_probe(
      home, {"--eval", "control", R"JS(
        const opened = [window.open('https://example.invalid/'), window.open('/index.html')];
        location.href = 'https://example.invalid/';
        await new Promise(r => setTimeout(r, 700));
        return {href: location.href, opened: opened.map(w => w === null)};
      )JS"},
      std::chrono::seconds(40), no_applications);
  ASSERT_EQ(run.exit_code, std::optional<int>(0)) << run.output.dump();
  nlohmann::json facts = run.value(0);
  EXPECT_EQ(facts["href"], "tavrolin://localhost/index.html");
  // Both attempts must give null, the one to the application's own page included, so new windows
  // are refused whatever their address.
  EXPECT_EQ(facts["opened"], nlohmann::json({true, true}));
}

TEST_F(NativePages, PolicyRefusesInlineScriptsAndForeignConnections) {
  // The backend's address is taken from the policy itself: after splitting at spaces, item 0 is
  // the directive's name, so connect[5] is the fifth source. Changing the order of the connect-src
  // sources changes what this test treats as the backend.
  ProbeRun run = run_probe(home, {"--eval", "control", R"JS(
    const violations = [];
    document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective + ' ' + e.blockedURI));
    const policy = (await fetch('/index.html')).headers.get('content-security-policy');
    const connect = policy.split(';').map(s => s.trim()).find(s => s.startsWith('connect-src ')).split(' ');
    const backend = connect[5];
    const s = document.createElement('script');
    s.textContent = 'window.__inlineRan = true';
    document.head.appendChild(s);
    const attempt = async url => { try { await fetch(url); return 'reached'; } catch (e) { return 'failed'; } };
    const foreign = await attempt('http://127.0.0.2:9/x');
    await attempt(backend + '/nothing-listens-here');
    await new Promise(r => setTimeout(r, 200));
    return {inlineRan: !!window.__inlineRan, violations, foreign, backend};
  )JS"});
  ASSERT_EQ(run.exit_code, std::optional<int>(0)) << run.output.dump();
  nlohmann::json facts = run.value(0);
  EXPECT_EQ(facts["inlineRan"], false);
  // A failed fetch alone does not prove the policy at work, since it also fails when nothing
  // listens there. The recorded violation checked below settles it.
  EXPECT_EQ(facts["foreign"], "failed");
  bool script_blocked = false, foreign_blocked = false;
  // Each entry is the directive, a space and the blocked address, such as one that starts with
  // connect-src and contains 127.0.0.2. Directives are matched by prefix, so a more specific name
  // like script-src-elem counts as well.
  for (const auto& v : facts["violations"]) {
    std::string text = v;
    script_blocked |= text.rfind("script-src", 0) == 0;
    foreign_blocked |= text.rfind("connect-src", 0) == 0 && text.find("127.0.0.2") != std::string::npos;
    // The fetch to the backend may fail for want of a listener, but it must leave no violation
    // behind; that is how an allowed origin differs from a blocked one here.
    EXPECT_EQ(text.find(std::string(facts["backend"])), std::string::npos) << "the backend origin must be allowed";
  }
  EXPECT_TRUE(script_blocked) << facts.dump();
  EXPECT_TRUE(foreign_blocked) << facts.dump();
}

TEST_F(NativePages, LocalStorageSurvivesARestart) {
  ProbeRun first = run_probe(home, {"--eval", "control",
                                    "localStorage.setItem('tv-native-test', 'kept'); return localStorage.getItem('tv-native-test');"});
  ASSERT_EQ(first.exit_code, std::optional<int>(0)) << first.output.dump();
  ASSERT_EQ(first.value(0), "kept");
  // A second process with the same home: the value can only come from what the first run left on
  // disk. The overlay never wrote it, so reading it there tests the sharing between windows.
  ProbeRun second = run_probe(home, {"--eval", "control", "return localStorage.getItem('tv-native-test');",
                                     "--eval", "overlay", "return localStorage.getItem('tv-native-test');"});
  ASSERT_EQ(second.exit_code, std::optional<int>(0)) << second.output.dump();
  EXPECT_EQ(second.value(0), "kept");
  EXPECT_EQ(second.value(1), "kept") << "both windows share the app origin's storage";
}

}  // namespace
