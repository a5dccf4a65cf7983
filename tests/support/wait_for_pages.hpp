#pragma once
// Waits until every window's page is ready, for the native test drivers that act only once the
// pages can answer.
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "call_js.hpp"

namespace tv::testing {

struct PageWait {
  tv::shell::App* app;
  std::string ready_expression;  // true in every page once it is ready
  std::vector<std::string> show;  // windows to show once all pages are ready
  gint64 deadline;                // monotonic time; past it the process ends with code 3
  std::function<void()> ready;
};

// Asks every page every 50 ms. A page that never gets ready prints {"error": ...} as the
// drivers' one line of output, so the test sees why rather than a silent hang.
inline void wait_for_pages(std::shared_ptr<PageWait> wait) {
  const std::vector<tv::shell::Window*> windows = wait->app->windows();
  auto pending = std::make_shared<int>(int(windows.size()));
  auto all_ready = std::make_shared<bool>(true);
  for (tv::shell::Window* window : windows) {
    call_js(window->web_view(), "return !!(" + wait->ready_expression + ");",
            [wait, pending, all_ready](nlohmann::json value, std::string) {
              if (value != true) *all_ready = false;
              if (--*pending > 0) return;
              if (*all_ready) {
                for (const std::string& label : wait->show)
                  if (tv::shell::Window* w = wait->app->get_window(label))
                    gtk_widget_show(GTK_WIDGET(w->gtk_window()));
                wait->ready();
              } else if (g_get_monotonic_time() > wait->deadline) {
                std::printf("%s\n",
                            nlohmann::json{{"error", "pages did not become ready in time"}}.dump().c_str());
                std::fflush(stdout);
                wait->app->exit(3);
              } else {
                g_timeout_add(
                    50,
                    [](gpointer data) -> gboolean {
                      std::unique_ptr<std::shared_ptr<PageWait>> again(static_cast<std::shared_ptr<PageWait>*>(data));
                      wait_for_pages(*again);
                      return G_SOURCE_REMOVE;
                    },
                    new std::shared_ptr<PageWait>(wait));
              }
            });
  }
}

}  // namespace tv::testing
