// tv-shell-startup-cases: the shell's start-up with hooks that fail or
// report on purpose, to check how the process ends and what reaches it.
//   setup-fails      the setup hook answers an error after the windows exist
//   facility-fails   a registered facility fails while the app is built
//   exit-in-setup N  the setup hook requests an exit with code N
//   single-instance  the single-instance guard; prints "ready" once running and
//                    "second <args as JSON> <cwd>" for each later launch
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lib/run.hpp"
#include "shell/app.hpp"
#include "shell/single_instance.hpp"

using namespace tv::shell;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  Builder builder;
  if (mode == "facility-fails") {
    builder.plugin({"broken-facility", [](App&) -> std::optional<std::string> { return "it broke"; }});
  } else if (mode == "setup-fails") {
    builder.setup([](App& app) -> std::optional<std::string> {
      std::printf("windows %zu\n", app.windows().size());
      std::fflush(stdout);
      return "boom";
    });
  } else if (mode == "exit-in-setup" && argc > 2) {
    int code = std::atoi(argv[2]);
    builder.setup([code](App& app) -> std::optional<std::string> {
      app.exit(code);
      return std::nullopt;
    });
  } else if (mode == "single-instance") {
    builder.plugin(single_instance_guard([](App&, std::vector<std::string> args, std::string cwd) {
      std::printf("second %s %s\n", nlohmann::json(args).dump().c_str(), cwd.c_str());
      std::fflush(stdout);
    }));
    builder.setup([](App&) -> std::optional<std::string> {
      std::printf("ready\n");
      std::fflush(stdout);
      return std::nullopt;
    });
  } else {
    return 2;
  }
  Builder::Result built = builder.build(tv::run::inner(embedded_assets()));
  if (!built.app) fatal_start_failure("error while starting Tavrolin Rozirozora: " + built.error);
  built.app->run();
}
