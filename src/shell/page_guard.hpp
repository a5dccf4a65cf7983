#pragma once
// What a web view may show: only the application's own pages (navigation
// elsewhere is refused; links the user follows open in the system browser),
// no new windows, and pages that come back after their process crashed.
#include <string_view>

#include <webkit2/webkit2.h>

namespace tv::shell {

// Addresses a page may navigate to: the application's own pages, and blank
// documents for frames that libraries create to lay out content.
bool may_navigate_to(std::string_view uri);

// Addresses handed to the system when the user follows them.
bool is_external_link(std::string_view uri);

// Connects the policy above to `view`.
void guard_web_view(WebKitWebView* view);

}  // namespace tv::shell
