/*
 * Routes page commands to plugin handlers or the program's hook and carries one answer back to the
 * page. route_command runs the access check, finds the handler and turns refusals and exceptions
 * into rejections. All copies of a Reply share one State, whose answered flag admits the first
 * answer; deliver then calls the sink directly on the main thread or queues it from another one.
 */
#include "shell/commands.hpp"

#include <atomic>
#include <map>

#include "shell/main_thread.hpp"

namespace tv::shell {

struct Reply::State {
  std::atomic<bool> answered{false};
  Sink sink;
  // A handler that lost every copy of its reply would leave the page's
  // promise pending forever; it is rejected instead.
  ~State() {
    if (answered.load() || !sink) return;
    // The sink is moved out because a queued call runs after this State is gone.
    Sink last = std::move(sink);
    static const std::string kDropped = "the command ended without an answer";
    if (on_main_thread()) last(false, kDropped);
    else run_on_main([last] { last(false, kDropped); });
  }
};

Reply::Reply(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

namespace {

void deliver(const std::shared_ptr<Reply::State>& state, bool ok, std::string text);

}  // namespace

void Reply::resolve(const nlohmann::json& value) const {
  // exchange sets the flag and reads its old value in one step, so of two threads answering at
  // once just one proceeds.
  if (!state_ || state_->answered.exchange(true)) return;
  // Invalid UTF-8 from native strings must not turn an answer into a throw.
  deliver(state_, true, value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void Reply::reject(const std::string& message) const {
  if (!state_ || state_->answered.exchange(true)) return;
  deliver(state_, false, message);
}

bool Reply::answered() const { return state_ && state_->answered.load(); }

namespace {

void deliver(const std::shared_ptr<Reply::State>& state, bool ok, std::string text) {
  if (!state->sink) return;
  if (on_main_thread()) {
    state->sink(ok, std::move(text));
  } else {
    // The captured state keeps the sink alive until the queued call runs.
    run_on_main([state, ok, text = std::move(text)]() mutable { state->sink(ok, std::move(text)); });
  }
}

std::map<std::string, PluginHandler, std::less<>>& plugins() {
  // A function-local static is built on first use, so registrars running during static
  // initialization in other files can fill it in any order.
  static std::map<std::string, PluginHandler, std::less<>> registry;
  return registry;
}

AccessCheck& access_check() {
  static AccessCheck check;
  return check;
}

std::string not_found(const std::string& name) { return "Command " + name + " not found"; }
std::string not_allowed(const std::string& name) { return "Command " + name + " not allowed by ACL"; }

}  // namespace

void register_plugin(std::string plugin, PluginHandler handler) {
  // Registering a name twice keeps the later handler.
  plugins()[std::move(plugin)] = std::move(handler);
}

void set_access_check(AccessCheck check) { access_check() = std::move(check); }
const AccessCheck& current_access_check() { return access_check(); }

void route_command(CommandRequest& req, const CommandHook& program_commands) {
  static constexpr std::string_view kPluginPrefix = "plugin:";
  try {
    if (req.name.starts_with(kPluginPrefix)) {
      // The check comes before the name is split, so a refused command answers "not allowed" even
      // when no such plugin exists.
      const AccessCheck& check = access_check();
      if (!check) return req.reply.reject(not_found(req.name));
      if (!check(req.name, req.label, req.local_page)) return req.reply.reject(not_allowed(req.name));
      std::string_view rest = std::string_view(req.name).substr(kPluginPrefix.size());
      size_t bar = rest.find('|');
      if (bar == std::string_view::npos) return req.reply.reject(not_found(req.name));
      auto it = plugins().find(rest.substr(0, bar));
      if (it == plugins().end() || !it->second(rest.substr(bar + 1), req))
        return req.reply.reject(not_found(req.name));
      return;
    }
    if (!req.local_page) return req.reply.reject(not_allowed(req.name));
    if (!program_commands || !program_commands(req)) return req.reply.reject(not_found(req.name));
  } catch (const std::exception& e) {
    // Has no effect if the handler answered before it threw.
    req.reply.reject(e.what());
  }
}

}  // namespace tv::shell
