#pragma once
// The program's handlers that start-up (run.cpp) registers with the shell,
// in this order: single-instance callback, global-shortcut facility, setup
// step, window-event handler, command dispatcher.
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace tv::app {

// A second launch happened; runs on the guard's listener thread.
void on_second_instance(shell::App& app, std::vector<std::string> args, std::string cwd);

// The global-shortcut facility with its process-wide handler and no
// shortcuts yet (setup_app registers the shortcut).
shell::Facility global_shortcut_facility();

// Runs once on the main thread after the configured windows exist. An
// error text ends start-up with exit code 101.
std::optional<std::string> setup_app(shell::App& app);

// Every event of every window, on the main thread.
void handle_window_event(shell::Window& window, shell::WindowEvent& event);

// The program's own commands; false when the name is not one of them.
bool dispatch_command(shell::CommandRequest& request);

}  // namespace tv::app
