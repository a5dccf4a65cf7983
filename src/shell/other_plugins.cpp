// The rest of the granted shell operations: the cheap application and web view queries are
// answered; what this shell does not offer (menus, tray, images and paths for pages, ...) is
// refused by name instead of looking like an unknown command.
#include "shell/app.hpp"
#include "shell/window_ops.hpp"

namespace tv::shell {
namespace {

using nlohmann::json;

void unsupported(CommandRequest& req) {
  req.reply.reject("Command " + req.name + " is not supported by this shell");
}

bool app_plugin(std::string_view op, CommandRequest& req) {
  const AppContext& context = app_of(req).context();
  if (op == "version") return req.reply.resolve(context.package.version.to_string()), true;
  if (op == "name") return req.reply.resolve(context.package.name), true;
  if (op == "identifier") return req.reply.resolve(context.identifier), true;
  if (op == "supports_multiple_windows") return req.reply.resolve(true), true;
  return unsupported(req), true;
}

bool webview_plugin(std::string_view op, CommandRequest& req) {
  App& app = app_of(req);
  if (op == "get_all_webviews") {
    json list = json::array();
    for (Window* w : app.windows())
      list.push_back({{"label", w->label()}, {"windowLabel", w->label()}});
    return req.reply.resolve(list), true;
  }
  if (op == "webview_position" || op == "webview_size") {
    auto it = req.args.find("label");
    const std::string label =
        it != req.args.end() && it->is_string() ? it->get<std::string>() : req.label;
    Window* window = app.get_window(label);
    if (!window)
      return req.reply.reject("Command " + req.name + ": there is no web view labelled \"" + label +
                              "\""),
             true;
    if (op == "webview_position") {
      // The web view fills its window's client area.
      const auto p = window_ops::inner_position(*window);
      const auto o = window_ops::outer_position(*window);
      return req.reply.resolve({{"x", p.x - o.x}, {"y", p.y - o.y}}), true;
    }
    const auto s = window_ops::inner_size(*window);
    return req.reply.resolve({{"width", s.width}, {"height", s.height}}), true;
  }
  return unsupported(req), true;
}

bool unsupported_plugin(std::string_view, CommandRequest& req) { return unsupported(req), true; }

const bool installed = [] {
  register_plugin("app", app_plugin);
  register_plugin("webview", webview_plugin);
  for (const char* plugin : {"image", "menu", "path", "resources", "tray"})
    register_plugin(plugin, unsupported_plugin);
  return true;
}();

}  // namespace
}  // namespace tv::shell
