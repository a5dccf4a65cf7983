#pragma once
// The application shell: a builder that takes facilities and hooks, and the
// running application handle that the program's code talks to.
//
// Start-up order (see Builder::build and App::run): the builder creates the
// event loop and the built-in facilities, then initialises the registered
// facilities in registration order (the single-instance guard first, so a
// second launch ends there). App::run creates the configured windows once the
// loop reports that launching has finished, calls the setup hook, and runs the
// loop until App::exit.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app_config.hpp"
#include "shell/commands.hpp"
#include "shell/events.hpp"
#include "shell/window.hpp"

namespace tv::shell {

class App;

// An optional piece of the shell initialised while the app is built. An
// error text from `initialize` aborts start-up (exit code 101).
struct Facility {
  std::string name;
  std::function<std::optional<std::string>(App& app)> initialize;
};

struct WindowEvent {
  enum class Kind { CloseRequested, Destroyed, Focused, Unfocused };
  Kind kind;
  // Only meaningful for CloseRequested: keeps the window open.
  void prevent_close() { close_prevented = true; }
  bool close_prevented = false;
};

using SetupHook = std::function<std::optional<std::string>(App& app)>;
using WindowEventHook = std::function<void(Window& window, WindowEvent& event)>;

class App {
 public:
  explicit App(AppContext context);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  const AppContext& context() const { return context_; }

  // Main thread. nullptr when no such window exists (never created, or closed).
  Window* get_window(std::string_view label);
  std::vector<Window*> windows();

  // Main thread. Through the event plugin's router; an error text when the
  // event cannot be delivered (including when no event plugin is present).
  std::optional<std::string> emit(std::string_view event, const nlohmann::json& payload);
  std::optional<std::string> emit_to(std::string_view label, std::string_view event,
                                     const nlohmann::json& payload);

  // Any thread. Ends the loop and then the process with `code`; nothing of
  // the program runs on the way out.
  void exit(int code);

  // Any thread: shorthand for run_on_main.
  void run_on_main(std::function<void()> fn);

  // Runs the loop (see the header comment). Does not return: the process
  // ends with the code given to exit(), or 101 on a setup failure.
  [[noreturn]] void run();

 private:
  friend class Builder;
  struct Impl;
  AppContext context_;
  std::unique_ptr<Impl> impl_;
};

class Builder {
 public:
  Builder();
  ~Builder();

  // Facilities are initialised in the order they are added.
  Builder& plugin(Facility facility);
  Builder& setup(SetupHook hook);
  Builder& on_window_event(WindowEventHook hook);
  Builder& invoke_handler(CommandHook hook);
  // Runs after the setup hook (tests and benchmarks observe the app here;
  // the program itself never sets it).
  Builder& after_setup(std::function<void(App& app)> hook);
  // Runs for each window once its web view exists, before its page starts
  // loading (benchmarks attach their own observers here; the program never sets it).
  Builder& on_window_created(std::function<void(Window& window)> hook);

  // Creates the event loop and built-in facilities, then initialises the
  // facilities. On failure the error text; the caller ends the process.
  struct Result {
    std::unique_ptr<App> app;
    std::string error;
  };
  Result build(AppContext context);

  struct Hooks;  // what build() hands over to the App

 private:
  std::unique_ptr<Hooks> hooks_;
};

// The process's application once built (nullptr before); for code that is
// not handed the App, such as a plugin handler reached through a request.
App* current_app();

// The application a request came through (set by the bridge), else the process's one.
App& app_of(const CommandRequest& req);

// Ends the process with `code` at once, after flushing standard output and error.
[[noreturn]] void end_process(int code);

// Reports "<message>" on standard error and ends the process with code 101.
[[noreturn]] void fatal_start_failure(const std::string& message);

}  // namespace tv::shell
