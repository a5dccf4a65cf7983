#pragma once
// Shared by the start-up benchmark's two subjects: a user script that
// reports when the page's own scripts have run (DOMContentLoaded fires
// after the document's scripts, module scripts included), and the line both
// print so the driver can time them the same way.
#include <time.h>

#include <cstdio>

#include <webkit2/webkit2.h>

inline constexpr const char* kFirstScriptProbe =
    "document.addEventListener('DOMContentLoaded', function () {"
    "  window.webkit.messageHandlers.tvbench.postMessage('ready');"
    "}, { once: true });";

inline void print_first_script_time() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("first-script %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
}

// Adds the probe to `manager`; the first message prints the time once.
inline void attach_first_script_probe(WebKitUserContentManager* manager) {
  WebKitUserScript* script = webkit_user_script_new(kFirstScriptProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  g_signal_connect(manager, "script-message-received::tvbench",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer) {
                     static bool printed = false;
                     if (!printed) print_first_script_time();
                     printed = true;
                   }),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(manager, "tvbench");
}
