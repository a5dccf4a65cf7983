#pragma once
// The application's own URL scheme: every page and file of the front end is
// served from the embedded table under tavrolin://localhost/.
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "shell/app_config.hpp"

namespace tv::shell {

inline constexpr std::string_view kAppScheme = "tavrolin";
inline constexpr std::string_view kAppHost = "localhost";

// "tavrolin://localhost/" followed by `path` (a leading "/" is optional).
std::string app_url(std::string_view path);

// True for URIs of the application's own pages (scheme and host both ours).
bool is_app_uri(std::string_view uri);

struct ServedFile {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> csp;  // Content-Security-Policy, for HTML pages
};

// What the scheme answers for a request path, straight from the table
// (lookup, fallbacks, decompression, type and policy). 500 when the stored
// stream is damaged, 404 when the table has no page at all.
ServedFile serve_app_path(const AppContext& context, std::string_view request_path);

// Registers the scheme on `web_context`, marks it secure and CORS-enabled (so
// module scripts load), and serves it from `context`, which must outlive it.
void register_app_scheme(WebKitWebContext* web_context, const AppContext* context);

}  // namespace tv::shell
