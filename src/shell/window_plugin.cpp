// "plugin:window|<operation>": the window operations and queries pages may call, on the window
// named by the `label` argument (the calling window without one).
#include <cmath>
#include <limits>
#include <map>

#include "shell/app.hpp"
#include "shell/plugin_args.hpp"
#include "shell/window_ops.hpp"

namespace tv::shell {
namespace {

namespace ops = window_ops;
using nlohmann::json;

json to_json(ops::Position p) { return {{"x", p.x}, {"y", p.y}}; }
json to_json(ops::Size s) { return {{"width", s.width}, {"height", s.height}}; }

// An absent monitor becomes JSON null, so the monitor queries can pass on their optional result
// unchecked. Plain Monitor values from available_monitors convert to the optional and take the
// same path.
json to_json(const std::optional<ops::Monitor>& monitor) {
  if (!monitor) return nullptr;
  return {{"name", monitor->name},
          {"scaleFactor", monitor->scale_factor},
          {"position", to_json(monitor->position)},
          {"size", to_json(monitor->size)},
          {"workArea",
           {{"position", to_json(monitor->work_area_position)},
            {"size", to_json(monitor->work_area_size)}}}};
}

// Reads one number from the object picked by unit_value and returns it in physical pixels. The
// iterator is used right after the check, so args::fail must not return.
int coordinate(const CommandRequest& req, const json& value, const char* field, double scale) {
  const auto it = value.find(field);
  if (it == value.end() || !it->is_number())
    args::fail(req, "value", std::string("expected a number `") + field + "`");
  const double physical = it->get<double>() * scale;
  // The limit is half the int range, 1073741823, which leaves room for later sums such as position
  // plus size. The check has to come before the rounding and the cast, which cannot represent a
  // value that is too large, infinite or not a number.
  if (!std::isfinite(physical) || std::abs(physical) > std::numeric_limits<int>::max() / 2)
    args::fail(req, "value", std::string("`") + field + "` is out of range");
  // Rounding comes after scaling: a logical 10.3 at factor 2 is 20.6 and becomes 21.
  return static_cast<int>(std::lround(physical));
}

// {Physical: {...}} as given, {Logical: {...}} scaled by the window's factor.
const json& unit_value(const CommandRequest& req, const Window& window, double& scale,
                       const char* shape) {
  // The returned reference points into req.args, so it is valid only as long as the request's
  // arguments stay unchanged.
  const auto it = req.args.find("value");
  // Exactly one key is accepted, so an object holding both Physical and Logical is refused instead
  // of one of them winning.
  if (it != req.args.end() && it->is_object() && it->size() == 1) {
    if (const auto p = it->find("Physical"); p != it->end() && p->is_object()) {
      scale = 1;
      return *p;
    }
    if (const auto l = it->find("Logical"); l != it->end() && l->is_object()) {
      // With a factor of 2, a Logical 400 ends up as 800 physical pixels, while a Physical 400
      // stays 400.
      scale = ops::scale_factor(window);
      return *l;
    }
  }
  args::fail(req, "value",
             std::string("expected {Physical: ") + shape + "} or {Logical: " + shape + "}");
}

ops::Position position_value(const CommandRequest& req, const Window& window) {
  double scale = 1;
  // unit_value fills in `scale`, so it has to run before the coordinates are read.
  const json& v = unit_value(req, window, scale, "{x, y}");
  return {coordinate(req, v, "x", scale), coordinate(req, v, "y", scale)};
}

ops::Size size_value(const CommandRequest& req, const Window& window) {
  double scale = 1;
  const json& v = unit_value(req, window, scale, "{width, height}");
  const ops::Size size{coordinate(req, v, "width", scale), coordinate(req, v, "height", scale)};
  // Positions may be negative, for instance left of the primary monitor, so coordinate lets
  // negative numbers through and sizes are checked here. Zero passes, and set_size later raises it
  // to 1.
  if (size.width < 0 || size.height < 0) args::fail(req, "value", "a size cannot be negative");
  return size;
}

using Operation = std::function<json(CommandRequest& req, Window& window)>;

// Lets an action be written as a single return with the comma operator: the operation runs first,
// then null becomes its result.
json done() { return nullptr; }

// Built at the first call and shared from then on; std::less<> lets handle look up a string_view
// without making a string. Each entry gets the request and an existing window, so even queries
// that ignore the window, such as primary_monitor, are reached only after the label has been
// resolved.
const std::map<std::string, Operation, std::less<>>& operations() {
  static const std::map<std::string, Operation, std::less<>> table = {
      // actions
      {"show", [](auto&, auto& w) { return ops::show(w), done(); }},
      {"hide", [](auto&, auto& w) { return ops::hide(w), done(); }},
      {"minimize", [](auto&, auto& w) { return ops::minimize(w), done(); }},
      {"unminimize", [](auto&, auto& w) { return ops::unminimize(w), done(); }},
      {"set_focus", [](auto&, auto& w) { return ops::set_focus(w), done(); }},
      {"internal_toggle_maximize", [](auto&, auto& w) { return ops::toggle_maximize(w), done(); }},
      {"set_always_on_top",
       [](auto& r, auto& w) {
         return ops::set_always_on_top(w, args::boolean(r, "value")), done();
       }},
      {"set_visible_on_all_workspaces",
       [](auto& r, auto& w) {
         return ops::set_visible_on_all_workspaces(w, args::boolean(r, "value")), done();
       }},
      {"set_ignore_cursor_events",
       [](auto& r, auto& w) {
         return ops::set_ignore_cursor_events(w, args::boolean(r, "value")), done();
       }},
      {"set_skip_taskbar",
       [](auto& r, auto& w) {
         return ops::set_skip_taskbar(w, args::boolean(r, "value")), done();
       }},
      {"set_position",
       [](auto& r, auto& w) { return ops::set_position(w, position_value(r, w)), done(); }},
      {"set_size", [](auto& r, auto& w) { return ops::set_size(w, size_value(r, w)), done(); }},
      {"set_min_size",
       [](auto& r, auto& w) {
         // Unlike in set_size, a missing or null value has a meaning here: it removes the minimum
         // size.
         const auto it = r.args.find("value");
         if (it == r.args.end() || it->is_null()) return ops::set_min_size(w, std::nullopt), done();
         return ops::set_min_size(w, size_value(r, w)), done();
       }},
      {"start_dragging", [](auto&, auto& w) { return ops::start_dragging(w), done(); }},
      {"start_resize_dragging",
       [](auto& r, auto& w) {
         // False stands for an unknown direction only, so the message can name the argument as the
         // cause.
         if (!ops::start_resize_dragging(w, args::text(r, "value")))
           args::fail(r, "value", "expected a direction such as \"East\" or \"SouthWest\"");
         return done();
       }},
      // queries
      {"scale_factor", [](auto&, auto& w) { return json(ops::scale_factor(w)); }},
      {"outer_position", [](auto&, auto& w) { return to_json(ops::outer_position(w)); }},
      {"inner_position", [](auto&, auto& w) { return to_json(ops::inner_position(w)); }},
      {"outer_size", [](auto&, auto& w) { return to_json(ops::outer_size(w)); }},
      {"inner_size", [](auto&, auto& w) { return to_json(ops::inner_size(w)); }},
      {"is_minimized", [](auto&, auto& w) { return json(ops::is_minimized(w)); }},
      {"is_maximized", [](auto&, auto& w) { return json(ops::is_maximized(w)); }},
      {"is_fullscreen", [](auto&, auto& w) { return json(ops::is_fullscreen(w)); }},
      {"is_focused", [](auto&, auto& w) { return json(ops::is_focused(w)); }},
      {"is_visible", [](auto&, auto& w) { return json(ops::is_visible(w)); }},
      {"is_always_on_top", [](auto&, auto& w) { return json(ops::is_always_on_top(w)); }},
      {"is_decorated", [](auto&, auto& w) { return json(ops::is_decorated(w)); }},
      {"is_resizable", [](auto&, auto& w) { return json(ops::is_resizable(w)); }},
      {"is_closable", [](auto&, auto& w) { return json(ops::is_closable(w)); }},
      {"is_enabled", [](auto&, auto& w) { return json(ops::is_enabled(w)); }},
      {"is_maximizable", [](auto&, auto& w) { return json(w.config().maximizable); }},
      {"is_minimizable", [](auto&, auto& w) { return json(w.config().minimizable); }},
      {"title", [](auto&, auto& w) { return json(ops::title(w)); }},
      {"theme", [](auto&, auto& w) { return json(ops::theme(w)); }},
      {"current_monitor", [](auto&, auto& w) { return to_json(ops::current_monitor(w)); }},
      {"primary_monitor", [](auto&, auto&) { return to_json(ops::primary_monitor()); }},
      {"monitor_from_point",
       [](auto& r, auto&) {
         // The point comes as plain integers x and y in physical pixels, without the Physical or
         // Logical wrapper. The bounds are the same as in coordinate and fit an int.
         constexpr std::int64_t limit = std::numeric_limits<int>::max() / 2;
         const ops::Position point{static_cast<int>(args::integer(r, "x", -limit, limit)),
                                   static_cast<int>(args::integer(r, "y", -limit, limit))};
         return to_json(ops::monitor_from_point(point));
       }},
      {"available_monitors",
       [](auto&, auto&) {
         // Starting from an explicit array makes an empty result come out as [] and not as null.
         json list = json::array();
         for (const auto& m : ops::available_monitors()) list.push_back(to_json(m));
         return list;
       }},
      {"cursor_position", [](auto&, auto&) { return to_json(ops::cursor_position()); }},
  };
  return table;
}

// The result says whether the operation is known here, not whether it succeeded. Refusals that
// were already answered through the reply return true as well, while false leaves the reply
// untouched.
bool handle(std::string_view op, CommandRequest& req) {
  // This concerns no single window, so it is answered before the table and without looking up a
  // label.
  if (op == "get_all_windows") {
    json labels = json::array();
    for (Window* w : app_of(req).windows()) labels.push_back(w->label());
    req.reply.resolve(labels);
    return true;
  }
  const auto it = operations().find(op);
  if (it == operations().end()) {
    // Granted operations that only mean something on other systems.
    if (op == "activity_name" || op == "scene_identifier") {
      req.reply.reject("Command " + req.name + " is not supported on this system");
      return true;
    }
    return false;
  }
  const std::string label = args::target_label(req);
  Window* window = app_of(req).get_window(label);
  // A label may name a window that does not exist, and the operations take the window by
  // reference, so this has to be settled before one runs.
  if (!window) {
    req.reply.reject("Command " + req.name + ": there is no window labelled \"" + label + "\"");
    return true;
  }
  // The operation finishes before resolve is called: a query replies with its value, an action
  // with null.
  req.reply.resolve(it->second(req, *window));
  return true;
}

// Constructing this object during static initialisation is what ties the name to handle; nothing
// else here refers to it.
const PluginRegistrar registrar("window", handle);

}  // namespace
}  // namespace tv::shell
