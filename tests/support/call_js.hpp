#pragma once
// Runs a script body in a page and hands back its JSON result (or the script's error text), for
// the native test drivers and benchmarks that drive the real windows from inside the process.
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tv::testing {

using ScriptDone = std::function<void(nlohmann::json value, std::string error)>;

// `body` is the body of an async function: it may await and must return a JSON-able value.
inline void call_js(WebKitWebView* view, const std::string& body, ScriptDone done) {
  auto* box = new ScriptDone(std::move(done));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptDone> done(static_cast<ScriptDone*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (!value) {
          std::string message = error ? error->message : "unknown error";
          g_clear_error(&error);
          (*done)(nullptr, message);
          return;
        }
        nlohmann::json parsed = nullptr;
        if (!jsc_value_is_undefined(value)) {
          gchar* text = jsc_value_to_json(value, 0);
          if (text) parsed = nlohmann::json::parse(text, nullptr, false);
          g_free(text);
        }
        g_object_unref(value);
        (*done)(parsed, "");
      },
      box);
}

}  // namespace tv::testing
