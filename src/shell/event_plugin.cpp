// "plugin:event|listen/unlisten/emit/emit_to" and the router that native emits go through.
//
// Listeners belong to the page of one window (by label) and are dropped when that page goes
// away. Delivery calls window.__TV_SHELL__.runCallback(handler, {event, id, payload}) in the
// target window's page; a window without listeners for the event simply gets nothing.
// Main thread only, like every plugin handler.
#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/plugin_args.hpp"

namespace tv::shell {
namespace {

using nlohmann::json;

struct Listener {
  std::string event;
  std::uint64_t id;
  std::uint64_t handler;  // the page's callback id
  EventTarget target;     // the listener's own filter; pages use Any
};

struct Registry {
  std::map<std::string, std::vector<Listener>, std::less<>> by_label;
  std::uint64_t next_id = 1;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

bool valid_event_name(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

std::string event_name(const CommandRequest& req) {
  std::string name = args::text(req, "event");
  if (!valid_event_name(name))
    args::fail(req, "event", "event names may use only letters, digits and the characters - / : _");
  return name;
}

EventTarget event_target(const CommandRequest& req) {
  const auto it = req.args.find("target");
  if (it == req.args.end() || it->is_null())
    args::fail(req, "target", "missing required key target");
  if (!it->is_object() || !it->contains("kind") || !(*it)["kind"].is_string())
    args::fail(req, "target", "expected {kind: \"Any\"} or {kind: \"AnyLabel\", label}");
  const std::string kind = (*it)["kind"];
  if (kind == "Any") return {};
  // A window here hosts exactly one web view under the same label, so every labelled kind
  // addresses the same page.
  if (kind == "AnyLabel" || kind == "Window" || kind == "Webview" || kind == "WebviewWindow") {
    const auto label = it->find("label");
    if (label == it->end() || !label->is_string())
      args::fail(req, "target", "target kind " + kind + " needs a label (text)");
    return {EventTarget::Kind::AnyLabel, label->get<std::string>()};
  }
  args::fail(req, "target", "unknown target kind \"" + kind + "\"");
}

bool listener_accepts(const Listener& listener, const EventTarget& sent_to) {
  return listener.target.kind == EventTarget::Kind::Any || sent_to.kind == EventTarget::Kind::Any ||
         listener.target.label == sent_to.label;
}

void deliver_to(const Window& window, const EventTarget& target, std::string_view event,
                const json& payload) {
  const auto found = registry().by_label.find(window.label());
  if (found == registry().by_label.end()) return;
  // Copied: a callback cannot run synchronously, but the list must not change under the loop
  // either way.
  const std::vector<Listener> listeners = found->second;
  for (const auto& listener : listeners) {
    if (listener.event != event || !listener_accepts(listener, target)) continue;
    window.run_callback(listener.handler,
                        {{"event", event}, {"id", listener.id}, {"payload", payload}});
  }
}

std::optional<std::string> route(App& app, const EventTarget& target, std::string_view event,
                                 const json& payload) {
  if (!valid_event_name(event)) return "invalid event name \"" + std::string(event) + "\"";
  if (target.kind == EventTarget::Kind::Any) {
    for (Window* window : app.windows()) deliver_to(*window, target, event, payload);
    return std::nullopt;
  }
  Window* window = app.get_window(target.label);
  if (!window)
    return "cannot deliver \"" + std::string(event) + "\": there is no window labelled \"" +
           target.label + "\"";
  deliver_to(*window, target, event, payload);
  return std::nullopt;
}

json payload_of(const CommandRequest& req) {
  const auto it = req.args.find("payload");
  return it == req.args.end() ? json(nullptr) : *it;
}

bool handle(std::string_view op, CommandRequest& req) {
  if (op == "listen") {
    const std::string event = event_name(req);
    const EventTarget target = event_target(req);
    // Callback ids are JavaScript numbers: whole and within 2^53.
    const auto handler =
        static_cast<std::uint64_t>(args::integer(req, "handler", 0, (std::int64_t{1} << 53)));
    const std::uint64_t id = registry().next_id++;
    registry().by_label[req.label].push_back({event, id, handler, target});
    req.reply.resolve(id);
    return true;
  }
  if (op == "unlisten") {
    const std::string event = event_name(req);
    const auto id =
        static_cast<std::uint64_t>(args::integer(req, "eventId", 0, (std::int64_t{1} << 53)));
    if (auto found = registry().by_label.find(req.label); found != registry().by_label.end())
      std::erase_if(found->second,
                    [&](const Listener& l) { return l.id == id && l.event == event; });
    req.reply.resolve(nullptr);
    return true;
  }
  if (op == "emit" || op == "emit_to") {
    const EventTarget target = op == "emit" ? EventTarget{} : event_target(req);
    const std::string event = event_name(req);
    // From a page, an event for a window that is gone is dropped like one nobody listens to;
    // only native senders need to know (they exit when "close-requested" cannot arrive).
    (void)route(app_of(req), target, event, payload_of(req));
    req.reply.resolve(nullptr);
    return true;
  }
  return false;
}

const bool installed = [] {
  register_plugin("event", handle);
  set_event_router(route);
  on_page_reset([](std::string_view label) {
    if (auto found = registry().by_label.find(label); found != registry().by_label.end())
      registry().by_label.erase(found);
  });
  return true;
}();

}  // namespace
}  // namespace tv::shell
