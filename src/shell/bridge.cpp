/*
 * Connects a page's invoke() calls to a native request handler. attach_bridge injects the script
 * and hooks the manager's signal; each posted text then reaches on_script_message, which parses
 * it, builds a CommandRequest and passes it to the binding's handler. The answer travels back
 * through the Reply's sink, which encodes it as JSON text for the script to unpack.
 */
#include "shell/bridge.hpp"

#include "shell/window.hpp"

namespace tv::shell {

// The label goes through json_to_script_literal because it lands inside script source. A second
// run in the same page returns early, since window.__TV_SHELL__ is already defined and cannot be
// rewritten.
std::string bridge_script(std::string_view label) {
  // Captures the message channel before any page script runs, so later
  // changes to window.webkit cannot redirect requests.
  return R"JS((function () {
  "use strict";
  if (window.__TV_SHELL__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tv;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var callbacks = new Map();
  var nextId = 1;
  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) { callbacks.delete(id); }
  function runCallback(id, value) {
    var entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(value);
  }
  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(String(e && e.message || e));
    }
    return post(text).then(function (answer) {
      var reply = JSON.parse(answer);
      if (Object.prototype.hasOwnProperty.call(reply, "err")) throw reply.err;
      return reply.ok;
    }, function (e) { throw String(e && e.message || e); });
  }
  Object.defineProperty(window, "__TV_SHELL__", {
    value: Object.freeze({
      metadata: Object.freeze({ currentWindow: Object.freeze({ label: )JS" +
         json_to_script_literal(std::string(label)) + R"JS( }) }),
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      runCallback: runCallback
    }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";
}

// A non-empty error marks failure. The name may already be filled in then, as with
// {"cmd":"save","args":[1]}, so callers must test error first.
ParsedMessage parse_bridge_message(std::string_view text) {
  ParsedMessage out;
  nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    out.error = "invalid command request: not a JSON object";
    return out;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    out.error = "invalid command request: missing command name";
    return out;
  }
  out.name = cmd->get<std::string>();
  auto args = message.find("args");
  if (args == message.end() || args->is_null()) {
    out.args = nlohmann::json::object();
  } else if (args->is_object()) {
    out.args = std::move(*args);
  } else {
    out.error = "invalid args for command `" + out.name + "`: arguments must be an object";
  }
  return out;
}

std::string encode_bridge_reply(bool ok, const std::string& json_or_error) {
  // On success the text is already serialized JSON and is spliced in as is, so 7 becomes {"ok":7};
  // an error is plain text and has to be quoted and escaped.
  if (ok) return "{\"ok\":" + json_or_error + "}";
  return nlohmann::json{{"err", json_or_error}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

struct BridgeBinding {
  std::string label;
  BridgeRequestHandler on_request;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* binding = static_cast<BridgeBinding*>(data);
  // The context and the WebKit reply are both referenced here because the answer may come long
  // after this callback has returned.
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  // The sink gives up both references, so it must run exactly once; Reply ensures this by
  // accepting one answer and rejecting when the last copy is dropped unanswered.
  Reply answer([js, reply](bool ok, std::string text) {
    std::string encoded = encode_bridge_reply(ok, text);
    JSCValue* result = jsc_value_new_string(js, encoded.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });

  if (!jsc_value_is_string(value)) {
    answer.reject("invalid command request: not a JSON text");
    // TRUE tells WebKit that the reply is handled here, even when it is sent later.
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  ParsedMessage parsed = parse_bridge_message(text ? text : "");
  g_free(text);
  if (!parsed.error.empty()) {
    answer.reject(parsed.error);
    return TRUE;
  }
  CommandRequest request;
  request.name = std::move(parsed.name);
  request.args = std::move(parsed.args);
  request.label = binding->label;
  request.reply = answer;
  binding->on_request(request);
  return TRUE;
}

}  // namespace

void attach_bridge(WebKitUserContentManager* manager, std::string_view label, BridgeRequestHandler on_request) {
  std::string script = bridge_script(label);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  // The signal closure owns the binding and deletes it when the handler is disconnected or the
  // manager goes away.
  auto* binding = new BridgeBinding{std::string(label), std::move(on_request)};
  // The signal detail must equal the registered handler name, and the script's messageHandlers.tv
  // spells the same name out, so they have to change together.
  std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_script_message), binding,
                        [](gpointer data, GClosure*) { delete static_cast<BridgeBinding*>(data); },
                        GConnectFlags(0));
  // Registered after the signal is connected, so that no message can arrive without a receiver.
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
}

}  // namespace tv::shell
