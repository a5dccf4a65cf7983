#pragma once
// Start-up: assembles the shell, builds the compiled configuration on its own
// thread, builds the application and runs the loop.
#include <functional>

#include "shell/app.hpp"

namespace tv::run {

// The program's start. Never returns: the process ends with 0 for an orderly
// end, 101 for a failure to start.
[[noreturn]] void run();

// Same start-up with an observer that runs after the setup step. Only test and
// benchmark executables (which link the core library) use it; the program
// calls run().
[[noreturn]] void run_observed(std::function<void(shell::App&)> after_setup);

// The same with an observer of each window before its page loads as well.
struct Observers {
  std::function<void(shell::App&)> after_setup;
  std::function<void(shell::Window&)> window_created;
  // Sees each of the program's own commands first; one it answers (returns true for) never
  // reaches the program. Lets a test keep the real front end from ending the process under it.
  std::function<bool(shell::CommandRequest&)> intercept_command;
};
[[noreturn]] void run_with_observers(Observers observers);

// Builds the application context from the compiled constants and the
// embedded front end. Pure; throws std::runtime_error on an impossible
// constant (start-up then ends with exit code 101).
shell::AppContext inner(shell::AssetTable assets);

}  // namespace tv::run
