#pragma once
// A top-level window addressed by its label, hosting one web view. Every
// member must be used on the main thread (see main_thread.hpp).
#include <cstdint>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

#include "shell/app_config.hpp"

namespace tv::shell {

class Window {
 public:
  Window(WindowConfig config, GtkWindow* window, WebKitWebView* view);
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }

  // Evaluates `script` in the page's main world; the result is dropped.
  // Errors (no page yet, a throwing script) are ignored: callers deliver
  // best effort, as events do.
  void eval(std::string_view script) const;

  // Calls window.__TV_SHELL__.runCallback(callback_id, value) in the page,
  // the one entry point through which native code reaches page listeners.
  void run_callback(std::uint64_t callback_id, const nlohmann::json& value) const;

 private:
  WindowConfig config_;
  GtkWindow* window_;
  WebKitWebView* view_;
};

// The icon as an image for GTK (a new reference), or nullptr when its pixels do not fill its size.
// The pixels are not copied: they must outlive the image, as compiled-in icons do.
GdkPixbuf* icon_pixbuf(const Icon& icon);

// JSON as a JavaScript expression that is safe to splice into a script
// (non-ASCII escaped, so U+2028/U+2029 and "</script>" cannot break out).
std::string json_to_script_literal(const nlohmann::json& value);

}  // namespace tv::shell
