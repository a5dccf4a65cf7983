// Weak defaults for the program's handlers (see app_handlers.hpp).
#include "lib/app_handlers.hpp"

namespace tv::app {

__attribute__((weak)) void on_second_instance(shell::App&, std::vector<std::string>, std::string) {}

__attribute__((weak)) shell::Facility global_shortcut_facility() {
  // Returning no error text lets start-up go on without shortcuts.
  return {"global-shortcut", [](shell::App&) -> std::optional<std::string> { return std::nullopt; }};
}

__attribute__((weak)) std::optional<std::string> setup_app(shell::App&) { return std::nullopt; }

__attribute__((weak)) void handle_window_event(shell::Window&, shell::WindowEvent&) {}

// The ordinary definition in commands.cpp takes precedence when both are linked. False tells the
// caller that the name was not handled.
__attribute__((weak)) bool dispatch_command(shell::CommandRequest&) { return false; }

}  // namespace tv::app
