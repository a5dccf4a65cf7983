/*
 * Turns native values into script text and hands it to the window's web view, and wraps icon
 * pixels as a GTK image; run_callback builds its call with json_to_script_literal and sends it
 * through eval, which does nothing without a view.
 */
#include "shell/window.hpp"

namespace tv::shell {

Window::Window(WindowConfig config, GtkWindow* window, WebKitWebView* view)
    : config_(std::move(config)), window_(window), view_(view) {}

void Window::eval(std::string_view script) const {
  if (!view_) return;
  webkit_web_view_evaluate_javascript(view_, script.data(), gssize(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void Window::run_callback(std::uint64_t callback_id, const nlohmann::json& value) const {
  std::string script = "window.__TV_SHELL__&&window.__TV_SHELL__.runCallback(" +
                       std::to_string(callback_id) + "," + json_to_script_literal(value) + ")";
  eval(script);
}

GdkPixbuf* icon_pixbuf(const Icon& icon) {
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
    return nullptr;
  GBytes* bytes = g_bytes_new_static(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width),
                                                int(icon.height), int(icon.width) * 4);
  // The pixbuf holds its own reference to the bytes, so only the local one ends here.
  g_bytes_unref(bytes);
  return pixbuf;
}

std::string json_to_script_literal(const nlohmann::json& value) {
  std::string text = value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  // "</" cannot occur outside strings in JSON; escaping it keeps the literal
  // inert even if it ever lands inside markup.
  for (size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3))
    text.replace(at, 2, "<\\/");
  return text;
}

}  // namespace tv::shell
