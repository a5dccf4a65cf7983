// tv-ops-driver: the program's own start-up, steered by a test through a command pipe.
//
// usage: tv-ops-driver <command-fifo> [--show LABEL]...
//   Prints {"ready":true} once both pages run the bridge (and have had a moment to mount),
//   then reads one JSON command per line from the pipe and answers each with one JSON line
//   on standard output carrying the same "id":
//     {"id":N,"eval":{"label":L,"body":JS}}   body of an async function; its JSON result
//     {"id":N,"native":"toggle_chat"|"show_control"}
//     {"id":N,"tray_menu":ID}                 the tray menu handler with that item id
//     {"id":N,"tray_click":{"kind":K,"button":B,"state":S}}
//   The process ends only through the application (quit_app from a window other than control,
//   close protocol) or a signal.
#include <fcntl.h>

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "lib/native_events.hpp"
#include "lib/run.hpp"
#include "lib/tray.hpp"
#include "shell/app.hpp"

#include "../support/call_js.hpp"
#include "../support/wait_for_pages.hpp"

namespace {

using nlohmann::json;
using Done = std::function<void(json value, std::string error)>;

std::string g_fifo;
std::vector<std::string> g_show;
std::string g_buffer;

void print(const json& line) {
  std::printf("%s\n", line.dump().c_str());
  std::fflush(stdout);
}

void call_js(tv::shell::Window& window, const std::string& body, Done done) {
  tv::testing::call_js(window.web_view(), body, std::move(done));
}

tv::app::TrayIconEvent tray_event(const json& fields) {
  using E = tv::app::TrayIconEvent;
  E e;
  const std::string kind = fields.value("kind", "click");
  const std::string button = fields.value("button", "left");
  const std::string state = fields.value("state", "up");
  e.kind = kind == "double_click" ? E::Kind::double_click
           : kind == "enter"      ? E::Kind::enter
           : kind == "move"       ? E::Kind::move
           : kind == "leave"      ? E::Kind::leave
                                  : E::Kind::click;
  e.button = button == "right"    ? E::Button::right
             : button == "middle" ? E::Button::middle
                                  : E::Button::left;
  e.state = state == "down" ? E::ButtonState::down : E::ButtonState::up;
  return e;
}

void run_command(tv::shell::App& app, const json& command) {
  const json id = command.value("id", json(nullptr));
  if (command.contains("eval")) {
    const std::string label = command["eval"].value("label", "");
    tv::shell::Window* window = app.get_window(label);
    if (!window) return print({{"id", id}, {"error", "no such window"}});
    call_js(*window, command["eval"].value("body", ""), [id](json value, std::string error) {
      if (error.empty())
        print({{"id", id}, {"value", value}});
      else
        print({{"id", id}, {"error", error}});
    });
    return;
  }
  if (command.contains("native")) {
    const std::string what = command["native"];
    if (what == "toggle_chat")
      tv::app::toggle_chat(app);
    else if (what == "show_control")
      tv::app::show_control(app);
    else
      return print({{"id", id}, {"error", "unknown native call " + what}});
    return print({{"id", id}, {"value", nullptr}});
  }
  if (command.contains("tray_menu")) {
    tv::app::handle_tray_menu(app, {command["tray_menu"].get<std::string>()});
    return print({{"id", id}, {"value", nullptr}});
  }
  if (command.contains("tray_click")) {
    tv::app::handle_tray_click(app, tray_event(command["tray_click"]));
    return print({{"id", id}, {"value", nullptr}});
  }
  print({{"id", id}, {"error", "unknown command"}});
}

gboolean on_fifo(GIOChannel* channel, GIOCondition, gpointer data) {
  auto& app = *static_cast<tv::shell::App*>(data);
  char chunk[4096];
  gsize got = 0;
  while (g_io_channel_read_chars(channel, chunk, sizeof chunk, &got, nullptr) ==
             G_IO_STATUS_NORMAL &&
         got > 0)
    g_buffer.append(chunk, got);
  for (auto end = g_buffer.find('\n'); end != std::string::npos; end = g_buffer.find('\n')) {
    const std::string line = g_buffer.substr(0, end);
    g_buffer.erase(0, end + 1);
    const json command = json::parse(line, nullptr, false);
    if (command.is_discarded())
      print({{"error", "unreadable command"}});
    else
      run_command(app, command);
  }
  return G_SOURCE_CONTINUE;
}

void listen_for_commands(tv::shell::App& app) {
  // Read and write end both held, so the pipe never reports end-of-file between commands.
  const int fd = open(g_fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    print({{"error", "cannot open " + g_fifo}});
    app.exit(4);
    return;
  }
  GIOChannel* channel = g_io_channel_unix_new(fd);
  g_io_channel_set_encoding(channel, nullptr, nullptr);
  g_io_channel_set_flags(channel, G_IO_FLAG_NONBLOCK, nullptr);
  g_io_add_watch(channel, G_IO_IN, on_fifo, &app);
}

void wait_until_ready(tv::shell::App& app, gint64 deadline) {
  tv::testing::wait_for_pages(std::make_shared<tv::testing::PageWait>(tv::testing::PageWait{
      &app, "document.readyState === 'complete' && !!window.__TV_SHELL__", g_show, deadline, [&app] {
        listen_for_commands(app);
        // The pages' roots load as separate modules after "complete"; give them a moment
        // to mount (and run their start-up window operations) before the test acts.
        g_timeout_add(
            800,
            [](gpointer) -> gboolean {
              print({{"ready", true}});
              return G_SOURCE_REMOVE;
            },
            nullptr);
      }}));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: tv-ops-driver <command-fifo> [--show LABEL]...\n");
    return 2;
  }
  g_fifo = argv[1];
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::string(argv[i]) == "--show") g_show.push_back(argv[i + 1]);
  tv::run::run_with_observers({
      .after_setup = [](tv::shell::App& app) { wait_until_ready(app, g_get_monotonic_time() + 20 * G_USEC_PER_SEC); },
      .window_created = nullptr,
      // The control page answers "close-requested" with quit_app while no class runs; the tests
      // of the close protocol need the process to outlive that answer. quit_app from any other
      // window still ends the program.
      .intercept_command =
          [](tv::shell::CommandRequest& request) {
            if (request.name != "quit_app" || request.label != "control") return false;
            request.reply.resolve(nullptr);
            return true;
          },
  });
}
