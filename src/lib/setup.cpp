// The setup step: run-time titles, the global shortcut and the tray icon.
#include <iostream>

#include "lib/app_handlers.hpp"
#include "lib/global_shortcut.hpp"
#include "lib/native_events.hpp"
#include "lib/tray.hpp"
#include "shell/window_ops.hpp"

namespace tv::app {

std::optional<std::string> setup_app(shell::App& app) {
  const std::string control_title = "Tavrolin " + app.context().package.version.to_string();
  const std::string overlay_title = control_title + " Zuduvuv";
  if (shell::Window* control = app.get_window(control_label))
    shell::window_ops::set_title(*control, control_title);
  if (shell::Window* overlay = app.get_window(overlay_label))
    shell::window_ops::set_title(*overlay, overlay_title);

  // Without the shortcut the tray's toggle item still works, so this is no reason to stop.
  if (auto error = register_shortcut(toggle_shortcut()))
    std::cerr << "Tavrolin: could not register the global shortcut: " << *error << std::endl;

  return build_tray(app, control_title);
}

}  // namespace tv::app
