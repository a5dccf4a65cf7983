// Bridge benchmark: round trips page -> shell -> page through window.__TV_SHELL__.invoke in the
// overlay window of the real program.
//
//   bash bench/bridge.sh     (runs the built tv-bridge-bench under a private X display with
//                             openbox and a temporary home; see that script for the build)
//
// Measures (a) 1,000 sequential invokes of "plugin:window|scale_factor" and (b) 500 pointer-check
// cycles as the overlay runs them: cursor_position, outer_position and scale_factor in parallel,
// then set_ignore_cursor_events only when the wanted value changed (the overlay's cache; here
// every tenth cycle changes it). The page's clock is coarsened to 1 ms, so each round trip is
// timed on the native side instead: the access check sees every request arrive, and with
// sequential calls the time from one arrival to the next is one full round trip. Prints JSON
// with the median, p99 and max in milliseconds, and the page's own mean over each run.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/run.hpp"
#include "shell/acl.hpp"
#include "shell/app.hpp"
#include "shell/commands.hpp"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Arrival {
  Clock::time_point at;
  std::string command;
};
std::vector<Arrival> arrivals;

// Wraps the access check, which every "plugin:" request passes on the main thread.
void record_arrivals() {
  arrivals.reserve(5000);
  tv::shell::set_access_check([](std::string_view command, std::string_view label, bool local) {
    arrivals.push_back({Clock::now(), std::string(command)});
    return !tv::acl::check(command, tv::acl::Caller{label, local}).has_value();
  });
}

json stats(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  const auto round = [](double v) { return std::round(v * 1000) / 1000; };
  return {{"count", samples.size()},
          {"median", round(at(0.5))},
          {"p99", round(at(0.99))},
          {"max", round(samples.back())}};
}

// Milliseconds from each arrival of `start` (between the markers) to the next one, the last
// one measured to the closing marker.
std::vector<double> round_trips(std::size_t from, std::size_t to, const std::string& start) {
  std::vector<std::size_t> starts;
  for (std::size_t k = from; k < to; ++k)
    if (arrivals[k].command == start) starts.push_back(k);
  starts.push_back(to);
  std::vector<double> out;
  for (std::size_t k = 0; k + 1 < starts.size(); ++k)
    out.push_back(std::chrono::duration<double, std::milli>(arrivals[starts[k + 1]].at -
                                                            arrivals[starts[k]].at)
                      .count());
  return out;
}

json native_figures() {
  std::vector<std::size_t> markers;
  for (std::size_t k = 0; k < arrivals.size(); ++k)
    if (arrivals[k].command == "plugin:window|title") markers.push_back(k);
  if (markers.size() < 3) return nullptr;
  return {{"invoke", stats(round_trips(markers[0] + 1, markers[1], "plugin:window|scale_factor"))},
          {"pointerCheckCycle",
           stats(round_trips(markers[1] + 1, markers[2], "plugin:window|cursor_position"))}};
}

const char* const benchmark = R"JS(
const s = window.__TV_SHELL__;
const i = (c, a = {}) => s.invoke(c, a);
// "title" marks where each run starts and ends for the native side.
const mark = () => i('plugin:window|title', { label: 'overlay' });
// Warm-up: the first calls pay for JIT and lazy set-up on both sides.
for (let n = 0; n < 100; n++) await i('plugin:window|scale_factor', { label: 'overlay' });

await mark();
let t0 = performance.now();
for (let n = 0; n < 1000; n++) await i('plugin:window|scale_factor', { label: 'overlay' });
const invokeMean = (performance.now() - t0) / 1000;
await mark();

let cached;
const setClickThrough = async (value) => {
  if (value === cached) return;
  cached = value;
  await i('plugin:window|set_ignore_cursor_events', { label: 'overlay', value });
};
t0 = performance.now();
for (let n = 0; n < 500; n++) {
  const [cursor, origin, scale] = await Promise.all([
    i('plugin:window|cursor_position', { label: 'overlay' }),
    i('plugin:window|outer_position', { label: 'overlay' }),
    i('plugin:window|scale_factor', { label: 'overlay' }),
  ]);
  const x = (cursor.x - origin.x) / scale;
  // Flips on every tenth cycle, stays cached on the others.
  await setClickThrough(Number.isFinite(x) && Math.floor(n / 10) % 2 === 0);
}
const cycleMean = (performance.now() - t0) / 500;
await mark();
await setClickThrough(false);
return { invokeMean, cycleMean };
)JS";

void run_benchmark(tv::shell::App& app) {
  tv::shell::Window* overlay = app.get_window("overlay");
  if (!overlay) {
    std::fprintf(stderr, "tv-bridge-bench: no overlay window\n");
    return app.exit(1);
  }
  webkit_web_view_call_async_javascript_function(
      overlay->web_view(), benchmark, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto& app = *static_cast<tv::shell::App*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::fprintf(stderr, "tv-bridge-bench: %s\n", error ? error->message : "script failed");
          g_clear_error(&error);
          return app.exit(1);
        }
        gchar* text = jsc_value_to_json(value, 0);
        const json page = json::parse(text ? text : "null", nullptr, false);
        g_free(text);
        g_object_unref(value);
        json report = native_figures();
        report["pageMeanMs"] = page;
        std::printf("%s\n", report.dump(2).c_str());
        std::fflush(stdout);
        app.exit(report.contains("invoke") ? 0 : 1);
      },
      &app);
}

// Waits until the overlay page runs the bridge, then measures.
gboolean poll_ready(gpointer data) {
  auto& app = *static_cast<tv::shell::App*>(data);
  tv::shell::Window* overlay = app.get_window("overlay");
  if (!overlay) return G_SOURCE_CONTINUE;
  webkit_web_view_evaluate_javascript(
      overlay->web_view(), "document.readyState === 'complete' && !!window.__TV_SHELL__", -1,
      nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        const bool ready = value && jsc_value_to_boolean(value);
        if (value) g_object_unref(value);
        static bool started = false;
        if (ready && !started) {
          started = true;
          // Let the page's own start-up settle before measuring.
          g_timeout_add(
              1000,
              [](gpointer app) -> gboolean {
                run_benchmark(*static_cast<tv::shell::App*>(app));
                return G_SOURCE_REMOVE;
              },
              data);
        }
      },
      &app);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  tv::run::run_observed([](tv::shell::App& app) {
    record_arrivals();
    g_timeout_add(100, poll_ready, &app);
    g_timeout_add_seconds(
        60,
        [](gpointer app) -> gboolean {
          std::fprintf(stderr, "tv-bridge-bench: gave up after 60 s\n");
          static_cast<tv::shell::App*>(app)->exit(1);
          return G_SOURCE_REMOVE;
        },
        &app);
  });
}
