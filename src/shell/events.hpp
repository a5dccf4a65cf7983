#pragma once
// Events from native code to pages. The event plugin keeps the listener
// registry ("plugin:event|listen" and friends) and installs the router; the
// core only forwards App::emit/emit_to to it and tells it when a page goes away.
// Delivery to a listener is Window::run_callback(handler_id, {event, id, payload}).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tv::shell {

class App;

struct EventTarget {
  enum class Kind { Any, AnyLabel };
  Kind kind = Kind::Any;
  std::string label;  // for AnyLabel
};

// Delivers `event` with `payload` to the listeners of `target`. Answers an
// error text when the event cannot be delivered, nullopt otherwise (a window
// without listeners for the event is not an error). Main thread.
using EventRouter = std::function<std::optional<std::string>(
    App& app, const EventTarget& target, std::string_view event, const nlohmann::json& payload)>;
void set_event_router(EventRouter router);
const EventRouter& event_router();

// Called on the main thread when the page of window `label` is replaced (a new
// document is committed, e.g. after a reload) or the window is destroyed, so
// listeners of the old page can be dropped. Register before the app runs.
using PageResetListener = std::function<void(std::string_view label)>;
void on_page_reset(PageResetListener listener);
void notify_page_reset(std::string_view label);

}  // namespace tv::shell
