#pragma once
// Command requests from pages and how they are routed.
//
// A page calls window.__TV_SHELL__.invoke(cmd, args); the bridge hands the
// shell one CommandRequest on the main thread, with the label of the window
// whose page sent it. Routing:
//   * names beginning "plugin:" go through the access check (set_access_check)
//     and then to the handler registered for the plugin ("plugin:window|show"
//     -> plugin "window", operation "show"). Without an access check every
//     such name answers "Command <name> not found"; a refused one answers
//     "Command <name> not allowed by ACL".
//   * any other name goes to the builder's command hook (the program's own
//     commands); from a page the application does not serve itself it is
//     refused with "Command <name> not allowed by ACL".
// A request whose handler does not take it answers "Command <name> not found".
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tv::shell {

class App;

// One-shot answer channel to the page's promise. Copyable; every copy
// answers the same promise, and only the first answer counts. Safe to call
// from any thread (the answer is carried to the main thread).
class Reply {
 public:
  using Sink = std::function<void(bool ok, std::string json_or_error)>;
  explicit Reply(Sink sink);
  Reply() = default;

  void resolve(const nlohmann::json& value) const;  // the promise resolves to `value`
  void reject(const std::string& message) const;    // the promise rejects with `message` (a string)
  bool answered() const;

  struct State;  // shared by all copies of one reply

 private:
  std::shared_ptr<State> state_;
};

struct CommandRequest {
  std::string name;         // e.g. "save_report", "plugin:event|listen"
  nlohmann::json args;      // always an object (an absent argument object is {})
  std::string label;        // label of the calling window
  bool local_page = false;  // the page is one the application serves itself
  App* app = nullptr;
  Reply reply;
};

// Thrown (or returned through reply.reject) when a command's arguments are
// missing or of the wrong type. Handlers may throw it synchronously: the
// router catches any std::exception and rejects with its message.
class ArgumentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Handler of one plugin's operations. `op` is the part after "|". Answer
// through req.reply (now or later, from any thread) and return true; return
// false when the plugin has no such operation. Runs on the main thread.
using PluginHandler = std::function<bool(std::string_view op, CommandRequest& req)>;

// Registers the handler for "plugin:<plugin>|*". Call before the app runs,
// typically through a static PluginRegistrar in the plugin's own file (the
// core library is linked whole, so such files need no other reference).
void register_plugin(std::string plugin, PluginHandler handler);

struct PluginRegistrar {
  PluginRegistrar(std::string plugin, PluginHandler handler) {
    register_plugin(std::move(plugin), std::move(handler));
  }
};

// The access check: may the page in window `label` (a local page or not) run
// the "plugin:" command `command`? Implemented by the access-table module,
// which installs it with set_access_check (e.g. from a static initializer).
using AccessCheck =
    std::function<bool(std::string_view command, std::string_view label, bool local_page)>;
void set_access_check(AccessCheck check);
const AccessCheck& current_access_check();

// The program's own command hook (set by the builder). Return false when the
// name is not one of the program's commands.
using CommandHook = std::function<bool(CommandRequest& req)>;

// Routes one request as described above and makes sure it is answered:
// exceptions thrown by handlers become rejections with their message.
void route_command(CommandRequest& req, const CommandHook& program_commands);

}  // namespace tv::shell
