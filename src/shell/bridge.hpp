#pragma once
// The script bridge between a page and the shell. A user script injected at
// document start into the top frame defines window.__TV_SHELL__ (its
// presence tells the front end it runs in the shell; the window label
// travels as metadata). invoke() posts {cmd, args} as JSON text through the
// script message handler "tv" with reply; the shell answers JSON text
// {"ok": value} or {"err": "text"}, which the script turns into the promise's
// value or rejection (a string).
#include <functional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/commands.hpp"

namespace tv::shell {

inline constexpr const char* kBridgeHandlerName = "tv";

// The injected script for a window labelled `label`.
std::string bridge_script(std::string_view label);

// Parses one posted message into name and arguments; an error text when the
// message is not {"cmd": string, "args"?: object|null}.
struct ParsedMessage {
  std::string name;
  nlohmann::json args;
  std::string error;
};
ParsedMessage parse_bridge_message(std::string_view text);

// The text the page receives for an answer.
std::string encode_bridge_reply(bool ok, const std::string& json_or_error);

// Installs the script and the message handler on `manager` (one per view).
// Each request is handed to `on_request` on the main thread with name, args
// and a Reply; the caller fills in the label, page kind and app.
using BridgeRequestHandler = std::function<void(CommandRequest& request)>;
void attach_bridge(WebKitUserContentManager* manager, std::string_view label, BridgeRequestHandler on_request);

}  // namespace tv::shell
