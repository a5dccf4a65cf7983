#pragma once
// The native side's reactions to the system and the two native events it sends to the control
// window's page: "toggle-chat" and "close-requested" (both with the payload null).
#include "shell/app.hpp"

namespace tv::app {

inline constexpr const char* control_label = "control";
inline constexpr const char* overlay_label = "overlay";
inline constexpr const char* toggle_chat_event = "toggle-chat";
inline constexpr const char* close_requested_event = "close-requested";

// The shortcut and the tray's toggle item: restores a minimised overlay instead of sending.
void toggle_chat(shell::App& app);

// Show, unminimise and focus the control window, each attempted whatever the others did.
void show_control(shell::App& app);

// show_control, then "close-requested" to the control window; when that cannot be delivered
// nothing would ever answer it, so the application ends with code 0.
void request_close(shell::App& app);

}  // namespace tv::app
