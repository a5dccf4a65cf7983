/*
 * Puts the application together and runs its main loop; the shorter entry points both end in
 * run_with_observers. It wires the handlers into a Builder, has a short-lived thread make the
 * context through inner, then builds the application and runs it. A failed thread, context or
 * build goes to shell::fatal_start_failure.
 */
#include "lib/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "lib/app_handlers.hpp"
#include "shell/single_instance.hpp"

namespace tv::run {

namespace {

constexpr size_t kStartupStackSize = 8 * 1024 * 1024;

// Sits on the waiting caller's stack. The new thread fills context and the caller reads it only
// after pthread_join, so no lock is needed; an empty context means that building failed.
struct StartupJob {
  shell::AssetTable assets;
  std::optional<shell::AppContext> context;
};

// Builds the context on a thread of its own with an 8 MiB stack, and waits.
shell::AppContext build_context_on_startup_thread() {
  StartupJob job{shell::embedded_assets(), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStackSize);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "tv-app-context");
        auto* job = static_cast<StartupJob*>(data);
        // An exception that left the thread function would terminate the process, so it is printed
        // here and the empty context tells the caller.
        try {
          job->context = inner(job->assets);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "Tavrolin: %s\n", e.what());
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  // pthread_create returns its error number instead of setting errno. Without a thread there is
  // nothing to join, so this check comes first.
  if (rc != 0) shell::fatal_start_failure(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_join(thread, nullptr);
  if (!job.context)
    shell::fatal_start_failure("failed to create the generated application context during creation");
  return std::move(*job.context);
}

}  // namespace

void run_with_observers(Observers observers) {
  shell::CommandHook commands = app::dispatch_command;
  if (observers.intercept_command)
    commands = [intercept = std::move(observers.intercept_command)](shell::CommandRequest& request) {
      return intercept(request) || app::dispatch_command(request);
    };
  shell::Builder builder;
  builder.plugin(shell::single_instance_guard(app::on_second_instance))
      .plugin(app::global_shortcut_facility())
      .setup(app::setup_app)
      .on_window_event(app::handle_window_event)
      .invoke_handler(std::move(commands));
  if (observers.after_setup) builder.after_setup(std::move(observers.after_setup));
  if (observers.window_created) builder.on_window_created(std::move(observers.window_created));

  shell::AppContext context = build_context_on_startup_thread();
  shell::Builder::Result built = builder.build(std::move(context));
  if (!built.app) shell::fatal_start_failure("error while starting Tavrolin Rozirozora: " + built.error);
  built.app->run();
}

void run_observed(std::function<void(shell::App&)> after_setup) {
  run_with_observers({.after_setup = std::move(after_setup), .window_created = nullptr, .intercept_command = nullptr});
}

void run() { run_with_observers({}); }

}  // namespace tv::run
