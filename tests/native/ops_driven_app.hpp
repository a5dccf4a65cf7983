#pragma once
// The program started through tv-ops-driver in a temporary home, steered over a command pipe:
// scripts in either window's page, native calls, and X11 tools acting from outside.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.hpp"

namespace tv::native_test::ops {

using nlohmann::json;
using namespace std::chrono_literals;

inline const std::string control_title = "Tavrolin 1.6.4";
inline const std::string overlay_title = "Tavrolin 1.6.4 Zuduvuv";

// Shorthands available to every script: i(command, args) invokes through the page's bridge.
inline const std::string prelude =
    "const s = window.__TV_SHELL__; const i = (c, a = {}) => s.invoke(c, a);\n";

inline std::string driver_path() {
  return (std::filesystem::path(program_path()).parent_path() / "tv-ops-driver").string();
}

class DrivenApp {
 public:
  explicit DrivenApp(const TempHome& home, std::vector<std::string> extra_env = {}) {
    fifo_ = home.path() + "/ops-commands";
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    auto env = home.env();
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    child_ = std::make_unique<Child>(std::vector<std::string>{driver_path(), fifo_}, env, true);
    // Read and write ends held here too, so opening never blocks whichever side comes first.
    fd_ = open(fifo_.c_str(), O_RDWR | O_CLOEXEC);
    const auto line = child_->read_line(40s);
    if (!line || json::parse(*line, nullptr, false) != json{{"ready", true}})
      throw std::runtime_error("the driven program did not get ready: " +
                               line.value_or("(nothing)"));
  }
  ~DrivenApp() {
    child_.reset();
    if (fd_ >= 0) close(fd_);
  }

  Child& child() { return *child_; }

  // Runs `body` (an async function body; `s` and `i` are defined) in the page of `label`.
  json eval(const std::string& label, const std::string& body) {
    return send({{"eval", {{"label", label}, {"body", prelude + body}}}});
  }
  // The rejection text of invoking `command` from `label`, or "" when it succeeded.
  std::string rejection(const std::string& label, const std::string& command, const json& args) {
    return eval(label, "try { await i(" + json(command).dump() + ", " + args.dump() +
                           "); return ''; } catch (e) { return String(e); }")
        .get<std::string>();
  }
  // Sends without waiting for an answer (for commands that end the program).
  int post(json command) {
    const int id = ++last_id_;
    command["id"] = id;
    const std::string line = command.dump() + "\n";
    if (write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("cannot write to the command pipe");
    return id;
  }
  json send(json command) {
    const int id = post(std::move(command));
    for (;;) {
      const auto answer = child_->read_line(20s);
      if (!answer) throw std::runtime_error("no answer to " + command.dump());
      const json reply = json::parse(*answer, nullptr, false);
      if (!reply.is_object() || reply.value("id", json()) != id) continue;
      if (reply.contains("error")) throw std::runtime_error(reply["error"].dump());
      return reply.value("value", json());
    }
  }

 private:
  std::string fifo_;
  int fd_ = -1;
  int last_id_ = 0;
  std::unique_ptr<Child> child_;
};

// Runs an X11 tool (xdotool, wmctrl) and waits for it; its exit code.
inline int run_tool(const TempHome& home, std::vector<std::string> argv) {
  Child tool(argv, home.env(), false);
  return tool.wait(10s).value_or(-1);
}

inline bool have_tool(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

}  // namespace tv::native_test::ops
