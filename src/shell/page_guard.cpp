#include "shell/page_guard.hpp"

#include <cstdio>
#include <vector>

#include "shell/scheme.hpp"

namespace tv::shell {

bool may_navigate_to(std::string_view uri) {
  return is_app_uri(uri) || uri == "about:blank" || uri == "about:srcdoc";
}

bool is_external_link(std::string_view uri) {
  return uri.starts_with("https://") || uri.starts_with("http://") || uri.starts_with("mailto:");
}

namespace {

void open_in_system_browser(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    // Links may carry tokens (a phone-remote link does): name only the scheme.
    gchar* scheme = g_uri_parse_scheme(uri);
    std::fprintf(stderr, "Tavrolin: could not open a %s link in the system browser: %s\n", scheme ? scheme : "",
                 error ? error->message : "unknown error");
    g_free(scheme);
    g_clear_error(&error);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && may_navigate_to(target)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  webkit_policy_decision_ignore(decision);
  // Only what the user clicked leaves for the system browser; a script
  // cannot open arbitrary addresses on its own.
  if (is_external_link(target) && webkit_navigation_action_is_user_gesture(action)) open_in_system_browser(uri);
  return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// A crashed web process leaves its pages blank; loading them again lets the
// front end pick up where the backend and the stored settings left it.
// A page that brings its process down every time is not reloaded forever.
constexpr int kMaxRecoveries = 3;
constexpr gint64 kRecoveryWindowUs = 60 * G_USEC_PER_SEC;

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const char* why = reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "out of memory" : "crashed";
  auto* recent = static_cast<std::vector<gint64>*>(g_object_get_data(G_OBJECT(view), "tv-recoveries"));
  if (!recent) {
    recent = new std::vector<gint64>();
    g_object_set_data_full(G_OBJECT(view), "tv-recoveries", recent,
                           [](gpointer data) { delete static_cast<std::vector<gint64>*>(data); });
  }
  gint64 now = g_get_monotonic_time();
  std::erase_if(*recent, [now](gint64 at) { return now - at > kRecoveryWindowUs; });
  if (int(recent->size()) >= kMaxRecoveries) {
    std::fprintf(stderr, "Tavrolin: the page of a window stopped again (%s); not loading it again\n", why);
    return;
  }
  recent->push_back(now);
  std::fprintf(stderr, "Tavrolin: the page of a window stopped (%s); loading it again\n", why);
  webkit_web_view_reload(view);
}

}  // namespace

void guard_web_view(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

}  // namespace tv::shell
