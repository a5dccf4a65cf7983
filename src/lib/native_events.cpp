#include "lib/native_events.hpp"

#include "lib/app_handlers.hpp"
#include "shell/main_thread.hpp"
#include "shell/window_ops.hpp"

namespace tv::app {

namespace ops = shell::window_ops;

void toggle_chat(shell::App& app) {
  if (shell::Window* overlay = app.get_window(overlay_label);
      overlay && ops::is_minimized(*overlay)) {
    ops::unminimize(*overlay);
    return;
  }
  (void)app.emit_to(control_label, toggle_chat_event, nullptr);
}

void show_control(shell::App& app) {
  shell::Window* control = app.get_window(control_label);
  if (!control) return;
  ops::show(*control);
  ops::unminimize(*control);
  ops::set_focus(*control);
}

void request_close(shell::App& app) {
  show_control(app);
  if (app.emit_to(control_label, close_requested_event, nullptr)) app.exit(0);
}

void handle_window_event(shell::Window& window, shell::WindowEvent& event) {
  // The overlay closes like any window; the control window only ever asks its page.
  if (event.kind != shell::WindowEvent::Kind::CloseRequested || window.label() != control_label)
    return;
  event.prevent_close();
  if (shell::App* app = shell::current_app()) request_close(*app);
}

void on_second_instance(shell::App& app, std::vector<std::string>, std::string) {
  // Runs on the guard's listener thread; window work belongs to the main thread.
  app.run_on_main([&app] { show_control(app); });
}

}  // namespace tv::app
