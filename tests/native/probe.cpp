// tv-shell-probe: the program's own start-up with a test observer attached.
// It waits until every window's page is ready, optionally shows windows,
// evaluates scripts in pages and prints one JSON line with the results. It
// is a separate executable linking the shell core; the program itself has no
// such hook.
//
// usage: tv-shell-probe [--timeout-ms N] [--ready JS-EXPR] [--show LABEL]...
//                       [--eval LABEL JS-FUNCTION-BODY]... [--hold-ms N] [--no-exit]
//   --eval bodies may use await and return any JSON value.
//   After printing, the probe holds for --hold-ms, then exits 0 through the
//   application's exit (as quit_app does); --no-exit keeps it running.
//   --repeat-after-ms N: N ms after the first line, wait for the pages again,
//   run the same evaluations and print a second line (the test may disturb
//   the program in between).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/run.hpp"
#include "shell/app.hpp"

#include "../support/call_js.hpp"
#include "../support/wait_for_pages.hpp"

namespace {

struct Eval {
  std::string label;
  std::string body;
};

struct Options {
  int timeout_ms = 20000;
  std::string ready = "document.readyState === 'complete' && !!window.__TV_SHELL__";
  std::vector<std::string> show;
  std::vector<Eval> evals;
  int hold_ms = 0;
  bool exit_after = true;
  int repeat_after_ms = -1;
};

Options g_options;
nlohmann::json g_output = {{"results", nlohmann::json::array()}};

using Done = std::function<void(nlohmann::json value, std::string error)>;

void call_js(tv::shell::Window& window, const std::string& body, Done done) {
  tv::testing::call_js(window.web_view(), body, std::move(done));
}

void wait_until_ready(tv::shell::App& app, gint64 deadline);

void finish(tv::shell::App& app) {
  std::printf("%s\n", g_output.dump().c_str());
  std::fflush(stdout);
  g_output = {{"results", nlohmann::json::array()}};
  if (g_options.repeat_after_ms >= 0) {
    int delay = std::exchange(g_options.repeat_after_ms, -1);
    g_timeout_add(guint(delay), [](gpointer data) -> gboolean {
      wait_until_ready(*static_cast<tv::shell::App*>(data),
                       g_get_monotonic_time() + gint64(g_options.timeout_ms) * 1000);
      return G_SOURCE_REMOVE;
    }, &app);
    return;
  }
  if (!g_options.exit_after) return;
  g_timeout_add(guint(g_options.hold_ms), [](gpointer data) -> gboolean {
    static_cast<tv::shell::App*>(data)->exit(0);
    return G_SOURCE_REMOVE;
  }, &app);
}

void run_evals(tv::shell::App& app, size_t index) {
  if (index == g_options.evals.size()) return finish(app);
  const Eval& eval = g_options.evals[index];
  tv::shell::Window* window = app.get_window(eval.label);
  if (!window) {
    g_output["results"].push_back({{"label", eval.label}, {"error", "no such window"}});
    return run_evals(app, index + 1);
  }
  call_js(*window, eval.body, [&app, index, label = eval.label](nlohmann::json value, std::string error) {
    nlohmann::json entry = {{"label", label}};
    if (error.empty()) entry["value"] = value; else entry["error"] = error;
    g_output["results"].push_back(entry);
    run_evals(app, index + 1);
  });
}

void wait_until_ready(tv::shell::App& app, gint64 deadline) {
  tv::testing::wait_for_pages(std::make_shared<tv::testing::PageWait>(tv::testing::PageWait{
      &app, g_options.ready, g_options.show, deadline, [&app] { run_evals(app, 0); }}));
}

[[noreturn]] void usage(const char* message) {
  std::fprintf(stderr, "tv-shell-probe: %s\n", message);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto need = [&](int n) { if (i + n >= argc) usage(("missing value for " + arg).c_str()); };
    if (arg == "--timeout-ms") { need(1); g_options.timeout_ms = std::atoi(argv[++i]); }
    else if (arg == "--ready") { need(1); g_options.ready = argv[++i]; }
    else if (arg == "--show") { need(1); g_options.show.push_back(argv[++i]); }
    else if (arg == "--eval") { need(2); g_options.evals.push_back({argv[i + 1], argv[i + 2]}); i += 2; }
    else if (arg == "--hold-ms") { need(1); g_options.hold_ms = std::atoi(argv[++i]); }
    else if (arg == "--no-exit") { g_options.exit_after = false; }
    else if (arg == "--repeat-after-ms") { need(1); g_options.repeat_after_ms = std::atoi(argv[++i]); }
    else usage(("unknown option " + arg).c_str());
  }
  tv::run::run_observed([](tv::shell::App& app) {
    wait_until_ready(app, g_get_monotonic_time() + gint64(g_options.timeout_ms) * 1000);
  });
}
